import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Panel

// A Transfer looked over before it is sent: its items, more files, the options, the hints and
// Create Transfer; the empty drop zone while it has no items; the offline note while queued.
Item {
    id: root
    objectName: "TransferStagedView"
    required property PanelModel model
    required property PanelPalette pal
    property TransferFace transfer: null

    implicitHeight: column.implicitHeight
    TransferStagedViewModel { id: vm; transfer: root.transfer; onDiscarded: root.model.goHome() }
    Component.onCompleted: if (!root.model.isPreview) root.model.refreshQuivelsAndTargets()

    component PickerButton: Rectangle {
        id: picker
        property string text
        signal activated()
        implicitWidth: pickerRow.implicitWidth + 16
        implicitHeight: 22
        radius: 6
        color: root.pal.fillRest
        opacity: enabled ? 1 : 0.5
        RowLayout {
            id: pickerRow
            anchors.centerIn: parent
            spacing: 4
            Text {
                Layout.maximumWidth: 180
                text: picker.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: 11.5 * PanelFont.pointsPerPixel
                color: root.pal.textPrimary
            }
            SymbolIcon { Layout.preferredWidth: size; Layout.preferredHeight: size; name: "chevron.down"; size: 10; color: root.pal.textSecondary }
        }
        MouseArea { anchors.fill: parent; enabled: picker.enabled; onClicked: picker.activated() }
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        PanelBackHeader {
            pal: root.pal
            title: "New Transfer"
            bottomPadding: 6
            onBack: vm.back()
        }

        TransferDiscardConfirmCard {
            visible: vm.confirmingDiscard
            Layout.fillWidth: true
            pal: root.pal
            title: "Discard this transfer?"
            message: "Staged files won't be sent and this draft will be removed."
            confirmTitle: "Discard"
            onCancelled: vm.cancelDiscard()
            onConfirmed: vm.confirmDiscard()
        }

        // The empty drop zone.
        FileDropZone {
            id: emptyZone
            objectName: "emptyDropZone"
            visible: !vm.confirmingDiscard && vm.showsEmptyZone
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 5
            Layout.bottomMargin: 12
            implicitHeight: emptyContent.implicitHeight + 30
            pal: root.pal
            onReceived: (urls) => vm.stage(urls)
            ColumnLayout {
                id: emptyContent
                anchors.centerIn: parent
                width: parent.width - 24
                spacing: 5
                SymbolIcon { Layout.preferredWidth: size; Layout.preferredHeight: size; Layout.alignment: Qt.AlignHCenter; name: "arrow.up.circle"; size: 20; color: root.pal.textSecondary }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Drop files to send"
                    font.pointSize: 12.5 * PanelFont.pointsPerPixel
                    font.weight: Font.DemiBold
                    color: root.pal.textPrimary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Get a Orvane Transfer link instantly"
                    font.pointSize: 10.5 * PanelFont.pointsPerPixel
                    color: root.pal.textTertiary
                }
            }
        }

        ColumnLayout {
            visible: !vm.confirmingDiscard && !vm.showsEmptyZone
            Layout.fillWidth: true
            spacing: 0

            // a: the items.
            ListView {
                id: list
                objectName: "itemList"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.preferredHeight: Math.max(125, Math.min(contentHeight, 150))
                clip: true
                model: root.transfer ? root.transfer.items : null
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: OrvaneRow {
                    required property string id
                    required property string name
                    required property string chip
                    required property string sizeText
                    width: list.width
                    pal: root.pal
                    title: name
                    subtitle: sizeText
                    icon: OrvaneChip { pal: root.pal; fileExtension: chip }
                    trailing: OrvaneRowIconButton {
                        pal: root.pal
                        systemName: "xmark"
                        enabled: vm.editable
                        onClicked: vm.removeItem(id)
                    }
                }
            }

            // b: more files.
            FileDropZone {
                id: addMore
                objectName: "addMoreZone"
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 5
                implicitHeight: addMoreText.implicitHeight + 14
                pal: root.pal
                radius: 8
                restLineWidth: 1
                enabled: vm.editable
                onReceived: (urls) => vm.stage(urls)
                Text {
                    id: addMoreText
                    anchors.centerIn: parent
                    text: "Drop more files to add them"
                    font.pointSize: 10.5 * PanelFont.pointsPerPixel
                    color: addMore.targeted ? root.pal.textSecondary : root.pal.textTertiary
                }
            }

            // c: the options.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 10
                Layout.bottomMargin: 8
                spacing: 4
                RowLayout {
                    visible: vm.showsSendTo
                    Layout.fillWidth: true
                    Layout.minimumHeight: 26
                    Text { text: "Send to"; font.pixelSize: 12; color: root.pal.textPrimary }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                    PickerButton {
                        objectName: "sendToButton"
                        text: vm.sendToName
                        enabled: vm.sendToEnabled
                        onActivated: vm.pressSendTo()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 26
                    Text { text: "Link expires"; font.pixelSize: 12; color: root.pal.textPrimary }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                    PickerButton {
                        objectName: "expiryButton"
                        text: vm.expiryText
                        enabled: vm.expiryEnabled
                        onActivated: vm.pressExpiry()
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Component.onCompleted: vm.readPassword()
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.minimumHeight: 26
                        Text { text: "Password"; font.pixelSize: 12; color: root.pal.textPrimary }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                        OrvaneMiniSwitch {
                            objectName: "passwordSwitch"
                            pal: root.pal
                            isOn: vm.passwordEnabled
                            enabled: vm.passwordAllowed
                            // Faded as the field below it, not as far as the switch's own default.
                            opacity: enabled ? 1 : 0.5
                            action: function() { vm.pressPasswordSwitch() }
                        }
                    }
                    TextField {
                        objectName: "passwordField"
                        visible: vm.passwordEnabled
                        Layout.fillWidth: true
                        implicitHeight: 26
                        leftPadding: 9
                        rightPadding: 9
                        enabled: vm.passwordAllowed
                        opacity: enabled ? 1 : 0.5
                        echoMode: TextInput.Password
                        placeholderText: vm.passwordNeeded ? "Password needed again" : "Password"
                        text: vm.passwordText
                        font.pixelSize: 12
                        color: root.pal.textPrimary
                        background: Rectangle {
                            radius: 6
                            color: root.pal.fillSubtle
                            border.color: root.pal.separator
                            border.width: 1
                        }
                        // The field shows what the draft holds: a cut or refused edit puts the
                        // binding back rather than writing text over it, so the field goes on
                        // following the draft.
                        onTextEdited: {
                            if (vm.editPassword(text) !== text) text = Qt.binding(() => vm.passwordText)
                        }
                        Keys.onReturnPressed: (event) => event.accepted = true
                        Keys.onEnterPressed: (event) => event.accepted = true
                    }
                }
            }

            // d: the hints.
            Repeater {
                model: vm.hints
                Text {
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 4
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pointSize: 10.5 * PanelFont.pointsPerPixel
                    color: root.pal.warning
                }
            }

            // e: the action.
            Rectangle {
                objectName: "offlineNote"
                visible: vm.showsOfflineNote
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 6
                implicitHeight: 34
                radius: 8
                color: root.pal.fillRest
                Text {
                    anchors.centerIn: parent
                    text: "Will send when back online"
                    font.pointSize: 11.5 * PanelFont.pointsPerPixel
                    font.weight: Font.DemiBold
                    color: root.pal.textSecondary
                }
            }
            Rectangle {
                objectName: "createTransferButton"
                visible: !vm.showsOfflineNote
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 6
                implicitHeight: 34
                radius: 8
                color: root.pal.accent
                opacity: vm.createEnabled ? 1 : 0.5
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    Text {
                        text: "Create Transfer"
                        font.pointSize: 12.5 * PanelFont.pointsPerPixel
                        font.weight: Font.DemiBold
                        color: root.pal.onAccent
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                    Text { text: vm.summary; font.pixelSize: 11; color: root.pal.onAccent; opacity: 0.75 }
                }
                MouseArea { anchors.fill: parent; enabled: vm.createEnabled; onClicked: vm.create() }
            }

            // f: the note.
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 12
                text: vm.linkNote(root.model.webBaseURL)
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                lineHeightMode: Text.FixedHeight
                lineHeight: 10.5 * 1.2 + 2
                font.pointSize: 10.5 * PanelFont.pointsPerPixel
                color: root.pal.textTertiary
            }
        }

        PanelGlobalFooter { model: root.model; pal: root.pal }
    }

    Dialog {
        id: largeTransfer
        objectName: "largeTransferDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        // Set widths: left to the style, the width follows the title's and the buttons' implicit
        // widths, which follow the width again (a sizing loop in some styles).
        contentWidth: 260
        width: contentWidth + leftPadding + rightPadding
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: "Send a large transfer?"
        visible: root.transfer !== null && root.transfer.needsConfirmation
        onClosed: if (root.transfer) root.transfer.needsConfirmation = false
        Label {
            width: 260
            wrapMode: Text.WordWrap
            text: vm.largeTransferMessage
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Send anyway"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: vm.sendAnyway()
    }
}
