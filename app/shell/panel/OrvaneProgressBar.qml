import QtQuick
import Orvane.Panel

// A 5-high capsule track with an accent fill for `fraction` (clamped by PanelRules).
Item {
    id: root
    required property PanelPalette pal
    property real fraction: 0

    implicitHeight: 5
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.pal.fillSubtle
    }
    Rectangle {
        objectName: "progressFill"
        height: parent.height
        radius: height / 2
        width: root.width * PanelRules.clampFraction(root.fraction)
        color: root.pal.accent
        Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.Linear } }
    }
}
