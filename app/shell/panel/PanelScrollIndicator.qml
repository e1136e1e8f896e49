import QtQuick
import Orvane.Panel

// A thin scroll indicator along the trailing edge of a Flickable, shown while its content is taller
// than the view.
Rectangle {
    id: bar
    required property Flickable flickable
    required property PanelPalette pal
    readonly property real viewHeight: flickable.height
    readonly property real contentHeight: Math.max(flickable.contentHeight, 1)

    visible: contentHeight > viewHeight + 0.5
    x: flickable.x + flickable.width - width - 2
    y: flickable.y + 2 + (viewHeight - 4) * Math.max(0, Math.min(1, (flickable.contentY - flickable.originY) / contentHeight))
    width: 4
    height: Math.max(12, (viewHeight - 4) * Math.min(1, viewHeight / contentHeight))
    radius: 2
    color: pal.strokeMuted
}
