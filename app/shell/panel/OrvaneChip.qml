import QtQuick
import Orvane.Panel

// A file-extension badge, 24 by 24.
Rectangle {
    id: root
    required property PanelPalette pal
    property string fileExtension

    implicitWidth: 24
    implicitHeight: 24
    radius: 6
    color: pal.fillSubtle
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.fileExtension.toUpperCase()
        font.pixelSize: 8
        font.weight: Font.Bold
        font.letterSpacing: 0.15
        color: root.pal.textSecondary
    }
}
