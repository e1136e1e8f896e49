import QtQuick
import Orvane.Panel

// A footer symbol button, 28 by 28. It turns once every 0.9 s while `spinning` and eases back to
// upright in 0.2 s when it stops.
Item {
    id: root
    required property PanelPalette pal
    property string icon
    property string tooltip
    property bool enabled_: true
    property bool spinning: false
    property real spinAngle: 0
    signal clicked()
    readonly property bool active: mouse.containsMouse && enabled_

    implicitWidth: 28
    implicitHeight: 28
    opacity: enabled_ ? 1 : 0.35
    Accessible.role: Accessible.Button
    Accessible.name: tooltip

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: root.active ? root.pal.fillHover : "transparent"
    }
    SymbolIcon {
        anchors.centerIn: parent
        name: root.icon
        size: 15
        rotation: root.spinAngle
        color: root.active ? root.pal.textPrimary : root.pal.textSecondary
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (root.enabled_) root.clicked()
    }
    PanelToolTip { pal: root.pal; text: root.tooltip; shown: mouse.containsMouse }

    NumberAnimation {
        id: spin
        target: root; property: "spinAngle"
        from: 0; to: 360; duration: 900
        loops: Animation.Infinite
    }
    NumberAnimation {
        id: settle
        target: root; property: "spinAngle"
        to: 0; duration: 200
        easing.type: Easing.OutQuad
    }
    onSpinningChanged: {
        if (spinning) { settle.stop(); spin.start() }
        else { spin.stop(); settle.start() }
    }
}
