import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// A list row: icon, title over an optional subtitle, and trailing views. The row has no action of
// its own; `icon` and `trailing` hold the views placed in the two slots.
Rectangle {
    id: root
    required property PanelPalette pal
    property string title
    property var subtitle: undefined
    property alias icon: iconSlot.data
    property alias trailing: trailingSlot.data
    readonly property bool hovering: hover.hovered

    implicitHeight: rowLayout.implicitHeight + 10
    implicitWidth: rowLayout.implicitWidth + 8
    radius: 7
    color: hovering ? pal.fillHover : "transparent"
    HoverHandler { id: hover }

    RowLayout {
        id: rowLayout
        anchors.fill: parent
        anchors.topMargin: 5
        anchors.bottomMargin: 5
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 8
        Item {
            id: iconSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: root.pal.textPrimary
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: root.subtitle !== undefined && root.subtitle !== null
                text: visible ? root.subtitle : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 11
                color: root.pal.textTertiary
            }
        }
        Item {
            id: trailingSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
