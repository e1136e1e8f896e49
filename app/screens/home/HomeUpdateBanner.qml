import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// One button over the whole tinted strip: "Update available", the version, "Install".
Item {
    id: root
    objectName: "updateBanner"
    required property PanelPalette pal
    property string version
    property string accessibleName
    signal clicked()

    implicitHeight: strip.implicitHeight + 6
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName

    Rectangle {
        id: strip
        x: 10
        width: root.width - 20
        implicitHeight: row.implicitHeight + 14
        height: implicitHeight
        radius: 8
        color: root.pal.accentTint
        RowLayout {
            id: row
            x: 10
            y: 7
            width: strip.width - 20
            spacing: 6
            SymbolIcon { name: "arrow.down.circle.fill"; size: 12; color: root.pal.accent }
            Text {
                text: "Update available"
                textFormat: Text.PlainText
                font.pointSize: 10.5 * PanelFont.pointsPerPixel
                font.weight: Font.DemiBold
                color: root.pal.textPrimary
            }
            Text {
                text: "v" + root.version
                textFormat: Text.PlainText
                font.pointSize: 10.5 * PanelFont.pointsPerPixel
                color: root.pal.textTertiary
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.preferredWidth: implicitWidth
            }
            Text {
                text: "Install"
                textFormat: Text.PlainText
                font.pointSize: 10.5 * PanelFont.pointsPerPixel
                font.weight: Font.DemiBold
                color: root.pal.accent
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.clicked()
        }
    }
}
