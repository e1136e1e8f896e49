import QtQuick
import Orvane.Panel

// A 34 by 20 switch. It draws `isOn` and reports a click by calling `action`; it never changes
// `isOn` itself. It takes clicks only while enabled and given an action; disabled, it is faded.
Item {
    id: root
    required property PanelPalette pal
    property bool isOn: false
    property var action: null
    readonly property bool interactive: enabled && typeof action === "function"

    implicitWidth: 34
    implicitHeight: 20
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: isOn

    Rectangle {
        objectName: "switchTrack"
        anchors.fill: parent
        radius: height / 2
        color: root.isOn ? root.pal.accent : root.pal.fillRest
        border.color: root.pal.separator
        border.width: 1
    }
    // The knob's shadow: black at 0.35, one down.
    Rectangle {
        x: knob.x
        y: knob.y + 1
        width: knob.width
        height: knob.height
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.35)
        antialiasing: true
    }
    Rectangle {
        id: knob
        objectName: "switchKnob"
        x: root.isOn ? root.width - 3 - width : 3
        y: 3
        width: 14
        height: 14
        radius: 7
        color: "white"
        antialiasing: true
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.interactive
        onClicked: root.action()
    }
}
