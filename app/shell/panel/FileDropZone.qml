import QtQuick
import Orvane.Panel

// A zone that takes files: dropped ones (a drag carrying "text/uri-list") and, on a click, those
// picked in the chooser. `received` hands over the local file URLs, later and on the main thread; a
// drop reports them even when there are none. While a drag hovers (`targeted`) the zone is tinted
// `accentTint` under a solid `accent` border; at rest it is clear under a dashed (4 on, 3 off)
// `strokeMuted` border. The caller places its content inside and sets the size.
Item {
    id: zone
    required property PanelPalette pal
    property real radius: 10
    property real restLineWidth: 1.5
    property real targetedLineWidth: 1.5
    readonly property bool targeted: dropArea.containsDrag
    default property alias content: contentSlot.data
    signal received(var urls)

    Rectangle {
        objectName: "dropZoneFill"
        anchors.fill: parent
        radius: zone.radius
        color: zone.targeted ? zone.pal.accentTint : "transparent"
        antialiasing: true
    }
    Item {
        id: contentSlot
        anchors.fill: parent
    }
    Canvas {
        id: outline
        objectName: "dropZoneOutline"
        anchors.fill: parent
        readonly property real lineWidth: zone.targeted ? zone.targetedLineWidth : zone.restLineWidth
        readonly property color strokeColour: zone.targeted ? zone.pal.accent : zone.pal.strokeMuted
        onLineWidthChanged: requestPaint()
        onStrokeColourChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            // Stroked inside the border: the path runs half a line in.
            const inset = lineWidth / 2
            const r = Math.max(0, zone.radius - inset)
            const w = width - 2 * inset
            const h = height - 2 * inset
            ctx.lineWidth = lineWidth
            ctx.strokeStyle = strokeColour
            // Qt counts a dash pattern in line widths.
            ctx.setLineDash(zone.targeted ? [] : [4 / lineWidth, 3 / lineWidth])
            ctx.beginPath()
            ctx.roundedRect(inset, inset, w, h, r, r)
            ctx.stroke()
        }
    }
    DropArea {
        id: dropArea
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            drop.accept(Qt.CopyAction)
            intake.loadDroppedFileURLs(drop.urls)
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: intake.chooseFilesToSend(zone.Window.window)
    }
    DropIntake {
        id: intake
        onReceived: (urls) => zone.received(urls)
    }
}
