import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// The home drop zone: files dropped on it, or chosen after a click, go to a new Transfer.
Item {
    id: root
    objectName: "homeDropZone"
    required property PanelPalette pal
    required property HomeViewModel vm
    readonly property bool isDropTargeted: zone.targeted

    implicitHeight: content.implicitHeight + 30

    FileDropZone {
        id: zone
        objectName: "dropZone"
        x: 10
        width: root.width - 20
        height: root.height
        pal: root.pal
        onReceived: (urls) => root.vm.handleDroppedURLs(urls)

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
                font.pointSize: 12.5 * PanelFont.pointsPerPixel
                font.weight: Font.DemiBold
                color: root.pal.textPrimary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Get a Orvane Transfer link instantly"
                textFormat: Text.PlainText
                font.pointSize: 10.5 * PanelFont.pointsPerPixel
                color: root.pal.textTertiary
            }
        }
    }
}
