import QtQuick
import Orvane.Panel

// A 24 by 24 symbol button for list rows.
Rectangle {
    id: root
    required property PanelPalette pal
    property string systemName
    signal clicked()
    readonly property bool hovering: mouse.containsMouse

    implicitWidth: 24
    implicitHeight: 24
    radius: 6
    color: hovering ? pal.fillHover : "transparent"
    Accessible.role: Accessible.Button

    SymbolIcon {
        anchors.centerIn: parent
        name: root.systemName
        size: 13
        color: root.hovering ? root.pal.textPrimary : root.pal.textTertiary
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
