import QtQuick
import Orvane.Panel

// A small tooltip by its parent while `shown` holds, after the usual rest delay. It sits above the
// parent, or below it where the panel has no room above (buttons near the top edge), and is moved
// sideways to stay inside the panel's window.
Rectangle {
    id: tip
    required property PanelPalette pal
    property string text
    property bool shown: false
    readonly property real edgeMargin: 4

    visible: false
    z: 100
    width: label.implicitWidth + 12
    height: label.implicitHeight + 6
    radius: 5
    color: pal.panelSurface
    border.color: pal.hairline
    border.width: 1

    // Placed when it shows, in the parent's coordinates.
    function place() {
        const host = tip.parent
        const win = tip.Window.window
        if (!host || !win) return
        const origin = host.mapToItem(null, 0, 0)
        const above = origin.y - tip.height - 4 >= tip.edgeMargin
        tip.y = above ? -tip.height - 4 : host.height + 4
        const centred = origin.x + (host.width - tip.width) / 2
        const inside = Math.max(tip.edgeMargin, Math.min(centred, win.width - tip.width - tip.edgeMargin))
        tip.x = inside - origin.x
    }

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: tip.text
        font.pixelSize: 11
        color: tip.pal.textPrimary
    }
    Timer {
        interval: 700
        running: tip.shown && tip.text.length > 0
        onTriggered: {
            tip.place()
            tip.visible = true
        }
    }
    onShownChanged: if (!shown) visible = false
}
