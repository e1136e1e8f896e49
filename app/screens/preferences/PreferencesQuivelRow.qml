import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// One quivel of the preferences' list: its checkbox, its name, a spinner while its sync change
// runs, and, while synced, the space its files take. Only the checkbox reacts, through `tapped`.
Item {
    id: row
    objectName: "quivelRow"
    required property PanelPalette pal
    required property string quivelId
    required property string name
    required property bool synced
    required property bool pending
    required property string sizeLabel
    signal tapped()

    Layout.fillWidth: true
    implicitHeight: 28
    enabled: !pending

    RowLayout {
        x: 12
        width: row.width - 24
        height: row.height
        spacing: 8
        OrvaneMiniCheckbox {
            objectName: "quivelCheckbox"
            pal: row.pal
            isOn: row.synced
            enabled: !row.pending
            action: function() { row.tapped() }
        }
        Text {
            objectName: "quivelName"
            // Its own width, shrinking (elided) when the row is short.
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: row.pal.textPrimary
        }
        SymbolIcon {
            objectName: "quivelSpinner"
            visible: row.pending
            name: "arrow.triangle.2.circlepath"
            size: 11
            color: row.pal.textSecondary
            RotationAnimation on rotation {
                running: row.pending
                from: 0; to: 360; duration: 900
                loops: Animation.Infinite
            }
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "quivelSize"
            visible: row.synced
            text: row.sizeLabel
            textFormat: Text.PlainText
            font.pointSize: 10.5 * PanelFont.pointsPerPixel
            color: row.pal.textTertiary
        }
    }
}
