import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// A 40-high bar of symbol buttons, dividers and a flexible gap, with a separator along its top.
// `items` is a list of {kind, icon, tooltip, enabled, spinning}; a click reports the item's index.
// Items keep their place (and their spin) while their contents change.
Item {
    id: bar
    objectName: "footer"
    required property PanelPalette pal
    property var items: []
    signal activated(int index)

    Layout.fillWidth: true
    implicitHeight: 40
    implicitWidth: 336

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 2
        Repeater {
            model: bar.items.length
            delegate: Loader {
                id: slot
                required property int index
                readonly property var item: bar.items[index]
                Layout.fillWidth: item.kind === "spacer"
                Layout.leftMargin: item.kind === "divider" ? 4 : 0
                Layout.rightMargin: item.kind === "divider" ? 4 : 0
                sourceComponent: item.kind === "button" ? button : item.kind === "divider" ? divider : spacer
                Component {
                    id: button
                    FooterBarIconButton {
                        objectName: "footerItem" + slot.index
                        pal: bar.pal
                        icon: slot.item.icon
                        tooltip: slot.item.tooltip
                        enabled_: slot.item.enabled
                        spinning: slot.item.spinning
                        onClicked: bar.activated(slot.index)
                    }
                }
                Component {
                    id: divider
                    Rectangle { implicitWidth: 1; implicitHeight: 16; color: bar.pal.separator }
                }
                Component {
                    id: spacer
                    Item { implicitWidth: 0 }
                }
            }
        }
    }
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: bar.pal.separator
    }
}
