import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// A text button: "primary" (accent fill), "secondary" (resting fill) or "ghost" (no fill at rest).
// Only the primary style looks at `size` ("standard" or "signIn").
Item {
    id: root
    required property PanelPalette pal
    property string title
    property string buttonStyle: "primary"
    property string size: "standard"
    property bool fillsWidth: false
    signal clicked()

    readonly property bool hovering: mouse.containsMouse
    readonly property bool primary: buttonStyle === "primary"
    readonly property real horizontalPadding: primary ? 16 : buttonStyle === "secondary" ? 9 : 6
    readonly property real verticalPadding: buttonStyle === "ghost" ? 4 : 0

    Layout.fillWidth: fillsWidth
    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: primary ? (size === "signIn" ? 30 : 28)
                  : buttonStyle === "secondary" ? 22
                  : label.implicitHeight + 2 * verticalPadding
    Accessible.role: Accessible.Button
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: root.primary ? 7 : root.buttonStyle === "secondary" ? 6 : 5
        color: root.primary ? root.pal.accent
             : root.buttonStyle === "secondary" ? (root.hovering ? root.pal.fillHover : root.pal.fillRest)
             : (root.hovering ? root.pal.fillHover : "transparent")
        // The primary button brightens while hovered.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: root.primary && root.hovering ? 0.1 : 0
        }
    }
    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        width: root.fillsWidth ? root.width - 2 * root.horizontalPadding : implicitWidth
        horizontalAlignment: Text.AlignHCenter
        text: root.title
        elide: Text.ElideRight
        font.pixelSize: root.primary ? (root.size === "signIn" ? 13 : 12) : 11
        font.weight: root.primary ? Font.DemiBold : root.buttonStyle === "secondary" ? Font.Medium : Font.Normal
        color: root.primary ? root.pal.onAccent
             : root.buttonStyle === "secondary" ? root.pal.textPrimary
             : (root.hovering ? root.pal.textPrimary : root.pal.textSecondary)
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
