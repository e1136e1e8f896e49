import QtQuick
import QtQuick.Shapes
import Orvane.Panel

// A zone that takes dropped files and, on a click, opens the chooser: dashed while idle, solid
// accent while a drag hovers. The files go to `dropped`.
Item {
    id: root
    required property PanelPalette pal
    property real radius: 10
    property real idleLineWidth: 1.5
    property real contentPadding: 0
    property alias hovering: drop.containsDrag
    default property alias content: holder.data
    signal dropped(var urls)
    signal clicked()

    implicitHeight: holder.childrenRect.height + 2 * contentPadding

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.hovering ? root.pal.accentTint : "transparent"
    }
    Shape {
        id: outline
        anchors.fill: parent
        readonly property real lineWidth: root.hovering ? 1.5 : root.idleLineWidth
        ShapePath {
            id: path
            strokeColor: root.hovering ? root.pal.accent : root.pal.strokeMuted
            strokeWidth: outline.lineWidth
            fillColor: "transparent"
            // Counted in stroke widths: 4 and 3 points.
            strokeStyle: root.hovering ? ShapePath.SolidLine : ShapePath.DashLine
            dashPattern: [4 / strokeWidth, 3 / strokeWidth]
            // A rounded rectangle inside the border, half a line in.
            readonly property real h: outline.lineWidth / 2
            readonly property real r: root.radius - h
            readonly property real w: root.width - h
            readonly property real b: root.height - h
            startX: h + r; startY: h
            PathLine { x: path.w - path.r; y: path.h }
            PathArc { x: path.w; y: path.h + path.r; radiusX: path.r; radiusY: path.r }
            PathLine { x: path.w; y: path.b - path.r }
            PathArc { x: path.w - path.r; y: path.b; radiusX: path.r; radiusY: path.r }
            PathLine { x: path.h + path.r; y: path.b }
            PathArc { x: path.h; y: path.b - path.r; radiusX: path.r; radiusY: path.r }
            PathLine { x: path.h; y: path.h + path.r }
            PathArc { x: path.h + path.r; y: path.h; radiusX: path.r; radiusY: path.r }
        }
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: root.contentPadding
    }
    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (event) => {
            event.accept()
            root.dropped(event.urls)
        }
    }
    MouseArea { anchors.fill: parent; onClicked: root.clicked() }
}
