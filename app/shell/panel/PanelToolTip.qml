import QtQuick
import Orvane.Panel

// A small tooltip shown above its parent while `shown` holds, after the usual rest delay.
Rectangle {
    id: tip
    required property PanelPalette pal
    property string text
    property bool shown: false

    visible: false
    z: 100
    anchors.bottom: parent.top
    anchors.bottomMargin: 4
    anchors.horizontalCenter: parent.horizontalCenter
    width: label.implicitWidth + 12
    height: label.implicitHeight + 6
    radius: 5
    color: pal.panelSurface
    border.color: pal.hairline
    border.width: 1

    Text {
        id: label
        anchors.centerIn: parent
        text: tip.text
        font.pixelSize: 11
        color: tip.pal.textPrimary
    }
    Timer {
        interval: 700
        running: tip.shown && tip.text.length > 0
        onTriggered: tip.visible = true
    }
    onShownChanged: if (!shown) visible = false
}
