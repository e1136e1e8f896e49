import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// Placeholder until this screen is built.
Item {
    id: root
    objectName: "TransferStagedView"
    required property PanelModel model
    required property PanelPalette pal

    implicitHeight: column.implicitHeight
    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        Item { Layout.fillWidth: true; implicitHeight: 160 }
        PanelGlobalFooter { model: root.model; pal: root.pal }
    }
}
