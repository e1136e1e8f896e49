import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// The mini controls, the toast, the discard card and a drop zone side by side, for screenshots.
Rectangle {
    id: strip
    required property PanelPalette pal
    property int cancels: 0
    property int confirms: 0
    width: 336
    height: column.implicitHeight + 8
    color: pal.panelSurface

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 6
        OrvaneSectionHeader { pal: strip.pal; text: "Mini controls" }
        RowLayout {
            Layout.leftMargin: 12
            spacing: 10
            OrvaneMiniSwitch { objectName: "switchOn"; pal: strip.pal; isOn: true; action: function() {} }
            OrvaneMiniSwitch { objectName: "switchOff"; pal: strip.pal; isOn: false; action: function() {} }
            OrvaneMiniSwitch { pal: strip.pal; isOn: true; enabled: false }
            OrvaneMiniCheckbox { objectName: "checkboxOn"; pal: strip.pal; isOn: true; action: function() {} }
            OrvaneMiniCheckbox { objectName: "checkboxOff"; pal: strip.pal; isOn: false; action: function() {} }
            OrvaneMiniCheckbox { pal: strip.pal; isOn: true; enabled: false }
            OrvaneMiniCheckbox { pal: strip.pal; isOn: false; enabled: false }
            CopyConfirmationToast { objectName: "toast"; pal: strip.pal }
        }
        TransferDiscardConfirmCard {
            pal: strip.pal
            title: "Stop syncing <b>Design</b> team files that have a rather long name?"
            message: "Cached files for <img src=\"x.png\">Design will be freed."
            confirmTitle: "Remove"
            onCancelled: strip.cancels++
            onConfirmed: strip.confirms++
        }
        FileDropZone {
            objectName: "dropZone"
            pal: strip.pal
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            implicitHeight: zoneText.implicitHeight + 30
            Text {
                id: zoneText
                anchors.centerIn: parent
                text: "Drop files to send"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: strip.pal.textPrimary
            }
        }
    }
}
