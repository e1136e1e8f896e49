import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// The home drop zone: files dropped on it, or chosen after a click, go to a new Transfer.
Item {
    id: root
    objectName: "homeDropZone"
    required property PanelPalette pal
    required property HomeViewModel vm
    property bool isDropTargeted: drop.containsDrag

    implicitHeight: zone.implicitHeight

    Rectangle {
        id: zone
        objectName: "dropZone"
        x: 10
        width: root.width - 20
        implicitHeight: content.implicitHeight + 30
        height: implicitHeight
        radius: 10
        color: root.isDropTargeted ? root.pal.accentTint : "transparent"

        ColumnLayout {
            id: content
            anchors.centerIn: parent
            width: zone.width - 24
            spacing: 5
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "arrow.up.circle"
                size: 20
                color: root.pal.textSecondary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Drop files to send"
                textFormat: Text.PlainText
                font.pointSize: 12.5 * 0.75  // 12.5 px at the panel's 96 dpi
                font.weight: Font.DemiBold
                color: root.pal.textPrimary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Get a Orvane Transfer link instantly"
                textFormat: Text.PlainText
                font.pointSize: 10.5 * 0.75  // 10.5 px at the panel's 96 dpi
                color: root.pal.textTertiary
            }
        }

        // The border: solid accent while a drag hovers, else dashed [4, 3] in strokeMuted.
        Canvas {
            id: border
            anchors.fill: parent
            property color stroke: root.isDropTargeted ? root.pal.accent : root.pal.strokeMuted
            property bool dashed: !root.isDropTargeted
            onStrokeChanged: requestPaint()
            onDashedChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 1.5
                ctx.strokeStyle = stroke
                ctx.setLineDash(dashed ? [4 / 1.5, 3 / 1.5] : [])
                const inset = 0.75, r = 10 - inset
                const w = width - 2 * inset, h = height - 2 * inset
                ctx.beginPath()
                ctx.roundedRect(inset, inset, w, h, r, r)
                ctx.stroke()
            }
        }

        DropArea {
            id: drop
            anchors.fill: parent
            keys: ["text/uri-list"]
            onDropped: (event) => {
                root.vm.handleDroppedURLs(event.urls)
                event.accept(Qt.CopyAction)
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            // Slot: the shared file chooser (chooseFilesToSend) answers into handleDroppedURLs.
            onClicked: root.vm.chooseFiles()
        }
    }
}
