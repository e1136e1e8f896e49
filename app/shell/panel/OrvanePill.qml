import QtQuick
import Orvane.Panel

// A tone-coloured badge: "neutral", "accent", "success" or "warning".
Rectangle {
    id: root
    required property PanelPalette pal
    property string text
    property string tone: "neutral"

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    radius: 5
    color: tone === "accent" ? pal.accentTint
         : tone === "success" ? Qt.rgba(pal.success.r, pal.success.g, pal.success.b, 0.16)
         : tone === "warning" ? Qt.rgba(pal.warning.r, pal.warning.g, pal.warning.b, 0.16)
         : pal.fillSubtle

    Text {
        textFormat: Text.PlainText
        id: label
        x: 7
        y: 2
        width: Math.max(0, root.width - 14)
        text: root.text
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 11
        color: root.tone === "accent" ? root.pal.accent
             : root.tone === "success" ? root.pal.success
             : root.tone === "warning" ? root.pal.warning
             : root.pal.textSecondary
    }
}
