import QtQuick
import Orvane.Panel

// The "Copied" capsule. It fades in over 0.12 s (ease-out) when `shown` turns true and out over
// 0.25 s (ease-in) when it turns false; when it shows is the screen's (CopyConfirmation).
Rectangle {
    id: toast
    objectName: "copyToast"
    required property PanelPalette pal
    property bool shown: true

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: pal.panelSurface
    border.color: pal.hairline
    border.width: 1
    antialiasing: true
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        NumberAnimation {
            duration: toast.shown ? 120 : 250
            easing.type: toast.shown ? Easing.OutQuad : Easing.InQuad
        }
    }

    Text {
        id: label
        objectName: "copyToastLabel"
        anchors.centerIn: parent
        text: "Copied"
        textFormat: Text.PlainText
        font.pointSize: 10.5 * PanelFont.pointsPerPixel
        font.weight: Font.DemiBold
        color: toast.pal.textPrimary
    }
}
