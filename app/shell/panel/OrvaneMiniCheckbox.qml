import QtQuick
import Orvane.Panel

// A 15 by 15 checkbox. It draws `isOn` and reports a click anywhere in its square by calling
// `action`; it never changes `isOn` itself. It takes clicks only while enabled and given an action;
// disabled, it is faded.
Item {
    id: root
    required property PanelPalette pal
    property bool isOn: false
    property var action: null
    readonly property bool interactive: enabled && typeof action === "function"

    implicitWidth: 15
    implicitHeight: 15
    opacity: enabled ? 1 : 0.55
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: isOn

    Rectangle {
        objectName: "checkboxBox"
        anchors.fill: parent
        radius: 4
        color: root.isOn ? root.pal.accent : "transparent"
        border.color: root.isOn ? root.pal.accent : root.pal.strokeMuted
        border.width: root.isOn ? 1 : 1.5
        antialiasing: true
    }
    SymbolIcon {
        objectName: "checkmark"
        anchors.centerIn: parent
        visible: root.isOn
        name: "checkmark"
        size: 9
        color: "white"
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.interactive
        onClicked: root.action()
    }
}
