import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// Asks before a destructive action: the question, what follows, and Cancel beside the red confirm
// button. It only reports the press; whoever shows it hides it. No key is bound to either button.
Item {
    id: root
    objectName: "discardCard"
    required property PanelPalette pal
    property string title
    property string message
    property string confirmTitle
    signal cancelled()
    signal confirmed()

    Layout.fillWidth: true
    implicitWidth: 336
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
        antialiasing: true
        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: card.width - 24
            spacing: 8
            Text {
                objectName: "discardTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: 12.5 * PanelFont.pointsPerPixel
                font.weight: Font.DemiBold
                color: root.pal.textPrimary
            }
            Text {
                objectName: "discardMessage"
                Layout.fillWidth: true
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: root.pal.textSecondary
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.ceil(fontInfo.pixelSize * 1.2) + 2
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                CardButton {
                    objectName: "discardCancelButton"
                    title: "Cancel"
                    weight: Font.Medium
                    textColor: root.pal.textPrimary
                    fill: root.pal.fillRest
                    onClicked: root.cancelled()
                }
                CardButton {
                    objectName: "discardConfirmButton"
                    title: root.confirmTitle
                    weight: Font.DemiBold
                    textColor: "white"
                    // Fixed in both appearances.
                    fill: Qt.rgba(1, 69 / 255, 58 / 255, 0.85)
                    onClicked: root.confirmed()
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
        antialiasing: true
        Accessible.role: Accessible.Button
        Accessible.name: title
        Text {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, button.width - 8)
            text: button.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pointSize: 11.5 * PanelFont.pointsPerPixel
            font.weight: button.weight
            color: button.textColor
        }
        MouseArea { anchors.fill: parent; onClicked: button.clicked() }
    }
}
