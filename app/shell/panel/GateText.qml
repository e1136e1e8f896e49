import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// Centred lines with 3 of line spacing, as the sign-in and terms screens set their texts.
Text {
    textFormat: Text.PlainText
    property real maximumWidth: 292
    Layout.alignment: Qt.AlignHCenter
    Layout.maximumWidth: maximumWidth
    Layout.preferredWidth: Math.min(implicitWidth, maximumWidth)
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    lineHeightMode: Text.FixedHeight
    lineHeight: Math.ceil(fontInfo.pixelSize * 1.2) + 3
}
