import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// Placeholder until this screen is built.
Item {
    id: root
    objectName: "PreferencesView"
    required property PanelModel model
    required property PanelPalette pal

    implicitHeight: column.implicitHeight
    ColumnLayout {
        id: column
        width: root.width
        spacing: 0
        PanelBackHeader { pal: root.pal; title: "Preferences"; bottomPadding: 6; onBack: root.model.goHome() }
        Item { Layout.fillWidth: true; implicitHeight: 160 }

    }
}
