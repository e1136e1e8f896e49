import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Panel

// A Transfer being sent: progress, each item's mark, or the archive wait; Cancel while allowed.
Item {
    id: root
    objectName: "TransferUploadingView"
    required property PanelModel model
    required property PanelPalette pal
    property TransferFace transfer: null

    implicitHeight: column.implicitHeight
    TransferUploadingViewModel { id: vm; transfer: root.transfer }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 34
            Layout.topMargin: 11
            Layout.bottomMargin: 9
            Text {
                text: vm.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: root.pal.textPrimary
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            Text {
                objectName: "cancelButton"
                visible: root.transfer !== null && root.transfer.canCancel
                text: "Cancel"
                font.pointSize: 11.5 * PanelFont.pointsPerPixel
                color: root.pal.textSecondary
                MouseArea { anchors.fill: parent; onClicked: root.transfer.cancelSending() }
            }
        }

        RowLayout {
            visible: vm.zipWait
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 8
            TransferActivityIndicator { objectName: "preparingIndicator"; pal: root.pal; running: vm.zipWait }
            Text {
                text: "Preparing your link\u2026"
                font.pointSize: 11.5 * PanelFont.pointsPerPixel
                color: root.pal.textSecondary
            }
        }

        ColumnLayout {
            visible: !vm.zipWait
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 6
            OrvaneProgressBar {
                Layout.fillWidth: true
                pal: root.pal
                fraction: root.transfer ? root.transfer.uploadedFraction : 0
            }
            RowLayout {
                Layout.fillWidth: true
                Text { text: vm.summary; font.pointSize: 10.5 * PanelFont.pointsPerPixel; color: root.pal.textTertiary }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                Text {
                    text: vm.counter
                    font.pointSize: 10.5 * PanelFont.pointsPerPixel
                    color: root.pal.textSecondary
                }
            }
        }

        ListView {
            id: list
            objectName: "uploadList"
            visible: !vm.zipWait
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 7
            Layout.bottomMargin: 4
            Layout.preferredHeight: Math.min(contentHeight, 150)
            clip: true
            spacing: 1
            model: root.transfer ? root.transfer.items : null
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: RowLayout {
                required property string name
                required property string mark
                width: list.width
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    Layout.margins: 4
                    text: parent.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pointSize: 11.5 * PanelFont.pointsPerPixel
                    color: root.pal.textSecondary
                }
                SymbolIcon { Layout.preferredWidth: size; Layout.preferredHeight: size;
                    visible: parent.mark === "uploaded"
                    Layout.rightMargin: 4
                    name: "checkmark"
                    size: 11
                    color: root.pal.accent
                }
                TransferActivityIndicator {
                    objectName: "currentItemIndicator"
                    visible: parent.mark === "current"
                    pal: root.pal
                    running: visible
                    Layout.rightMargin: 4
                }
                Text {
                    visible: parent.mark === "waiting"
                    Layout.rightMargin: 4
                    text: "waiting"
                    font.pixelSize: 10
                    color: root.pal.textTertiary
                }
            }
        }

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 4
            Layout.bottomMargin: 12
            text: "You can close this panel \u2014 we'll notify you when the link is ready."
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 10.5 * 1.2 + 2
            font.pointSize: 10.5 * PanelFont.pointsPerPixel
            color: root.pal.textTertiary
        }
        PanelGlobalFooter { model: root.model; pal: root.pal }
    }
}
