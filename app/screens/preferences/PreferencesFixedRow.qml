import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// A row that shows an option still to come: its title, a switch that cannot be operated, and a
// caption under them.
ColumnLayout {
    id: row
    required property PanelPalette pal
    property string title
    property bool isOn: false
    property string caption: "Coming soon"

    Layout.fillWidth: true
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.topMargin: 5
    Layout.bottomMargin: 5
    spacing: 1
    RowLayout {
        Layout.fillWidth: true
        Text {
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: row.pal.textPrimary
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
        OrvaneMiniSwitch { pal: row.pal; isOn: row.isOn; enabled: false }
    }
    Text {
        text: row.caption
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: row.pal.textTertiary
    }
}
