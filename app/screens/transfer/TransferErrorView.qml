import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// A Transfer that did not finish: its message, Try Again and Discard (after the card).
Item {
    id: root
    objectName: "TransferErrorView"
    required property PanelModel model
    required property PanelPalette pal
    property TransferFace transfer: null

    implicitHeight: column.implicitHeight
    TransferErrorViewModel { id: vm; transfer: root.transfer; onDiscarded: root.model.goHome() }

    component PlainButton: Rectangle {
        id: button
        property string title
        property int weight: Font.Medium
        property color textColor
        property real sidePadding: 14
        signal activated()
        implicitWidth: label.implicitWidth + 2 * sidePadding
        implicitHeight: 28
        radius: 7
        opacity: enabled ? 1 : 0.5
        Text {
            id: label
            anchors.centerIn: parent
            text: button.title
            font.pixelSize: 12
            font.weight: button.weight
            color: button.textColor
        }
        MouseArea { anchors.fill: parent; enabled: button.enabled; onClicked: button.activated() }
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        TransferDiscardConfirmCard {
            visible: vm.confirmingDiscard
            Layout.fillWidth: true
            // The screen has no header: the card starts below the panel's close button.
            Layout.topMargin: 26
            pal: root.pal
            title: "Discard this transfer?"
            message: "This draft will be removed and nothing will be sent."
            confirmTitle: "Discard"
            onCancelled: vm.cancelDiscard()
            onConfirmed: vm.confirmDiscard()
        }

        ColumnLayout {
            visible: !vm.confirmingDiscard
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 20
            Layout.bottomMargin: 14
            spacing: 8
            SymbolIcon { Layout.preferredWidth: size; Layout.preferredHeight: size;
                Layout.alignment: Qt.AlignHCenter
                name: "exclamationmark.triangle.fill"
                size: 26
                color: root.pal.warning
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Transfer didn't finish"
                font.pointSize: 13.5 * PanelFont.pointsPerPixel
                font.weight: Font.DemiBold
                color: root.pal.textPrimary
            }
            Text {
                objectName: "errorMessage"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 250
                Layout.preferredWidth: Math.min(implicitWidth, 250)
                text: vm.message
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                lineHeightMode: Text.FixedHeight
                lineHeight: 11 * 1.2 + 2
                font.pixelSize: 11
                color: root.pal.textSecondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                spacing: 8
                PlainButton {
                    objectName: "tryAgainButton"
                    title: "Try Again"
                    weight: Font.DemiBold
                    textColor: root.pal.onAccent
                    color: root.pal.accent
                    sidePadding: 16
                    enabled: vm.tryAgainEnabled
                    onActivated: vm.tryAgain()
                }
                PlainButton {
                    objectName: "discardButton"
                    title: "Discard"
                    textColor: root.pal.textPrimary
                    color: root.pal.fillRest
                    onActivated: vm.askDiscard()
                }
            }
        }
        PanelGlobalFooter { model: root.model; pal: root.pal }
    }
}
