import QtQuick
import Orvane.Panel

// A value on a resting fill, 22 high: the text, and a "chevron.down" when it offers a choice.
// Clicks reach `clicked` only while `interactive`.
Rectangle {
    id: chip
    required property PanelPalette pal
    property string text
    property bool showsChevron: false
    property bool interactive: false
    property real maximumWidth: 200
    signal clicked()

    readonly property real chevronWidth: showsChevron ? 4 + 10 : 0
    implicitWidth: Math.min(maximumWidth, label.implicitWidth + chevronWidth + 16)
    implicitHeight: 22
    radius: 6
    color: pal.fillRest
    antialiasing: true
    Accessible.role: interactive ? Accessible.Button : Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        x: 8
        width: chip.width - 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            id: label
            objectName: "chipText"
            width: Math.min(implicitWidth, Math.max(0, chip.width - 16 - chip.chevronWidth))
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 11
            color: chip.pal.textPrimary
        }
        SymbolIcon {
            visible: chip.showsChevron
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            size: 10
            color: chip.pal.textSecondary
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: chip.interactive
        onClicked: chip.clicked()
    }
}
