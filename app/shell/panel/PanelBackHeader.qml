import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// A title row with a Back button.
Item {
    id: root
    required property PanelPalette pal
    property string title
    property real bottomPadding: 0
    signal back()

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 8 + bottomPadding
    RowLayout {
        id: row
        x: 10
        y: 8
        width: root.width - 20
        spacing: 2
        Rectangle {
            id: backButton
            objectName: "backButton"
            readonly property bool hovering: mouse.containsMouse
            implicitWidth: 24
            implicitHeight: 24
            radius: 6
            color: hovering ? root.pal.fillHover : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            SymbolIcon {
                anchors.centerIn: parent
                name: "chevron.left"
                size: 13
                color: backButton.hovering ? root.pal.textPrimary : root.pal.textSecondary
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.back()
            }
            PanelToolTip { pal: root.pal; text: "Back"; shown: backButton.hovering }
        }
        Text {
            textFormat: Text.PlainText
            text: root.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.pal.textPrimary
        }
        Item { Layout.fillWidth: true }
    }
}
