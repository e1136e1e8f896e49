import QtQuick
import Orvane.Panel

// A text link in the accent colour, underlined while hovered.
Text {
    id: root
    required property PanelPalette pal
    textFormat: Text.PlainText
    signal clicked()
    font.pixelSize: 12
    font.underline: mouse.containsMouse
    color: pal.accent
    Accessible.role: Accessible.Link
    Accessible.name: text
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
