import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// A section caption in upper case; `padding` is "standard" (12 above, 12 aside, 4 below) or
// "home" (2 above, 10 aside, 5 below).
Item {
    id: root
    required property PanelPalette pal
    property string text
    property string padding: "standard"
    readonly property bool home: padding === "home"

    Layout.fillWidth: true
    implicitWidth: label.implicitWidth + 2 * (home ? 10 : 12)
    implicitHeight: label.implicitHeight + (home ? 2 + 5 : 12 + 4)
    Text {
        textFormat: Text.PlainText
        id: label
        x: root.home ? 10 : 12
        y: root.home ? 2 : 12
        width: root.width - 2 * x
        text: root.text.toUpperCase()
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: root.pal.textTertiary
    }
}
