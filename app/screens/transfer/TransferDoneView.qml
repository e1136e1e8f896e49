import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// A Transfer with its link: Copy, the copied line or the warning, the hint, Open Link and Manage…,
// and the confetti when nothing was dropped. Back ends the Transfer.
Item {
    id: root
    objectName: "TransferDoneView"
    required property PanelModel model
    required property PanelPalette pal
    property TransferFace transfer: null

    implicitHeight: column.implicitHeight
    TransferDoneViewModel { id: vm; transfer: root.transfer }

    component WideButton: Rectangle {
        id: button
        property string title
        signal activated()
        Layout.fillWidth: true
        implicitHeight: 28
        radius: 7
        color: root.pal.fillRest
        Text {
            anchors.centerIn: parent
            text: button.title
            font.pixelSize: 12
            font.weight: Font.Medium
            color: root.pal.textPrimary
        }
        MouseArea { anchors.fill: parent; onClicked: button.activated() }
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        PanelBackHeader {
            pal: root.pal
            title: "Transfer ready"
            bottomPadding: 6
            onBack: {
                vm.back()
                root.model.goHome()
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 8

            Rectangle {
                id: linkBox
                Layout.fillWidth: true
                implicitHeight: linkRow.implicitHeight + 16
                radius: 8
                color: root.pal.fillSubtle
                border.color: root.pal.separator
                border.width: 1
                RowLayout {
                    id: linkRow
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 7
                    SymbolIcon { Layout.preferredWidth: size; Layout.preferredHeight: size; name: "link"; size: 11; color: root.pal.textTertiary }
                    Text {
                        objectName: "linkText"
                        Layout.fillWidth: true
                        text: vm.linkText
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font.family: "monospace"
                        font.pointSize: 11.5 * PanelFont.pointsPerPixel
                        color: root.pal.textPrimary
                    }
                    Rectangle {
                        objectName: "copyButton"
                        implicitWidth: copyLabel.implicitWidth + 14
                        implicitHeight: 20
                        Layout.leftMargin: 4
                        radius: 5
                        color: root.pal.fillRest
                        Text {
                            id: copyLabel
                            anchors.centerIn: parent
                            text: "Copy"
                            font.pointSize: 10.5 * PanelFont.pointsPerPixel
                            font.weight: Font.DemiBold
                            color: root.pal.textPrimary
                        }
                        MouseArea { anchors.fill: parent; onClicked: vm.copy() }
                    }
                }
                CopyConfirmationToast {
                    shown: vm.showsToast
                    pal: root.pal
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -22
                }
            }

            Rectangle {
                visible: vm.showsWarning
                Layout.fillWidth: true
                implicitHeight: warningRow.implicitHeight + 16
                radius: 8
                color: root.pal.fillSubtle
                border.color: Qt.rgba(root.pal.warning.r, root.pal.warning.g, root.pal.warning.b, 0.4)
                border.width: 1
                RowLayout {
                    id: warningRow
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 7
                    SymbolIcon { Layout.preferredWidth: size; Layout.preferredHeight: size;
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle.fill"
                        size: 12
                        color: root.pal.warning
                    }
                    Text {
                        Layout.fillWidth: true
                        text: vm.warningText
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: 11 * 1.2 + 2
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: root.pal.textPrimary
                    }
                }
            }
            RowLayout {
                visible: vm.showsCopiedLine
                Layout.alignment: Qt.AlignHCenter
                spacing: 5
                SymbolIcon { Layout.preferredWidth: size; Layout.preferredHeight: size; name: "checkmark"; size: 9; color: root.pal.success }
                Text { text: "Link copied to your clipboard"; font.pixelSize: 11; color: root.pal.textSecondary }
            }
            Text {
                visible: vm.hintText.length > 0
                Layout.alignment: Qt.AlignHCenter
                text: vm.hintText
                textFormat: Text.PlainText
                font.pointSize: 10.5 * PanelFont.pointsPerPixel
                color: root.pal.warning
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 2
                spacing: 8
                WideButton {
                    objectName: "openLinkButton"
                    title: "Open Link"
                    onActivated: if (vm.hasLink) root.model.openWebPage(vm.linkText)
                }
                WideButton {
                    objectName: "manageButton"
                    title: "Manage\u2026"
                    onActivated: root.model.openWebPage(vm.manageURL(root.model.webBaseURL))
                }
            }
        }
        PanelGlobalFooter { model: root.model; pal: root.pal }
    }

    Loader {
        anchors.fill: parent
        active: !vm.showsWarning
        sourceComponent: TransferConfettiBurst {}
    }
}
