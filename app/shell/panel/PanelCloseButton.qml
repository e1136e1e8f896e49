import QtQuick
import Orvane.Panel

Rectangle {
    id: root
    objectName: "closeButton"
    required property PanelPalette pal
    signal clicked()
    readonly property bool hovering: mouse.containsMouse

    width: 20
    height: 20
    radius: 5
    color: hovering ? pal.fillHover : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: "Close panel"

    SymbolIcon {
        anchors.centerIn: parent
        name: "xmark"
        size: 10
        color: root.hovering ? root.pal.textPrimary : root.pal.textTertiary
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
    PanelToolTip { pal: root.pal; text: "Close panel"; shown: root.hovering }
}
