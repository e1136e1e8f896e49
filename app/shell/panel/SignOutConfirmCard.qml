import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// Asks before signing out. Sign Out goes back to home and signs out; Cancel calls `cancel`.
Item {
    id: root
    objectName: "signOutCard"
    required property PanelModel model
    required property PanelPalette pal
    signal cancel()

    Layout.fillWidth: true
    implicitHeight: card.implicitHeight + 6 + 14
    Rectangle {
        id: card
        x: 12
        y: 6
        width: root.width - 24
        implicitHeight: column.implicitHeight + 24
        radius: 10
        color: root.pal.fillSubtle
        border.color: root.pal.separator
        border.width: 1
        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: card.width - 24
            spacing: 8
            Text {
                textFormat: Text.PlainText
                text: "Sign out of Orvane?"
                font.pointSize: 12.5 * PanelFont.pointsPerPixel
                font.weight: Font.DemiBold
                color: root.pal.textPrimary
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Your files will be unavailable on this computer until you sign in again. Edits not yet uploaded are moved to a recovery folder in your home folder. Nothing is deleted from your Quivel."
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: root.pal.textSecondary
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.ceil(fontInfo.pixelSize * 1.2) + 2
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                CardButton {
                    title: "Cancel"
                    weight: Font.Medium
                    textColor: root.pal.textPrimary
                    fill: root.pal.fillRest
                    onClicked: root.cancel()
                }
                CardButton {
                    objectName: "signOutButton"
                    title: "Sign Out"
                    weight: Font.DemiBold
                    textColor: "white"
                    fill: Qt.rgba(255 / 255, 69 / 255, 58 / 255, 0.85)
                    onClicked: root.model.confirmSignOut()
                }
            }
        }
    }

    component CardButton: Rectangle {
        id: button
        property string title
        property int weight
        property color textColor
        property color fill
        signal clicked()
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: 26
        radius: 7
        color: fill
        Accessible.role: Accessible.Button
        Accessible.name: title
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: button.title
            font.pointSize: 11.5 * PanelFont.pointsPerPixel
            font.weight: button.weight
            color: button.textColor
        }
        MouseArea { anchors.fill: parent; onClicked: button.clicked() }
    }
}
