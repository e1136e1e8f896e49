import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// "Recent transfers": rows with link and trash buttons, or the expire card in their place.
ColumnLayout {
    id: root
    required property PanelPalette pal
    required property PanelModel model
    required property HomeViewModel vm
    // Bumped whenever the rows' buttons may have moved, so the toast's placement is read again.
    property int anchorsVersion: 0
    // The expire card took its place or its size: the list scrolls it into view.
    signal expireCardLaidOut(Item card)

    spacing: 0

    // The link buttons shown, in row order, in the coordinates of item.
    function copyAnchors(item) {
        const anchors = []
        if (root.vm.confirmingExpireRowId.length > 0) return anchors
        for (let i = 0; i < transferRows.count; ++i) {
            const row = transferRows.itemAt(i)
            if (!row) continue
            const button = row.copyButton
            const at = button.mapToItem(item, 0, 0)
            anchors.push({ id: row.transferId, x: at.x, y: at.y, width: button.width, height: button.height })
        }
        return anchors
    }

    ColumnLayout {
        objectName: "recentTransfersBlock"
        Layout.fillWidth: true
        spacing: 0
        OrvaneSectionHeader { pal: root.pal; text: "Recent transfers"; padding: "home" }
        Text {
            visible: root.vm.confirmingExpireRowId.length === 0 && root.model.recentTransfers.count === 0
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Transfers you send appear here."
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: root.pal.textTertiary
        }
        // Made when asked for, not with the list.
        Loader {
            active: root.vm.confirmingExpireRowId.length > 0
            visible: active
            Layout.fillWidth: true
            onYChanged: if (item) root.expireCardLaidOut(item)
            onHeightChanged: if (item) root.expireCardLaidOut(item)
            sourceComponent: TransferDiscardConfirmCard {
                objectName: "expireCard"
                pal: root.pal
                title: "Expire this transfer link?"
                message: "The link stops working immediately. This can't be undone."
                confirmTitle: "Expire"
                onCancelled: root.vm.cancelExpire()
                onConfirmed: root.vm.confirmExpire()
            }
        }
        Repeater {
            id: transferRows
            model: root.vm.confirmingExpireRowId.length === 0 ? root.model.recentTransfers : null
            onItemAdded: root.anchorsVersion++
            onItemRemoved: root.anchorsVersion++
            delegate: OrvaneRow {
                id: row
                required property string transferId
                required property string itemCount
                required property string detail
                readonly property Item copyButton: linkButton
                objectName: "transferRow"
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.bottomMargin: 6
                onYChanged: root.anchorsVersion++
                pal: root.pal
                title: itemCount
                subtitle: detail
                icon: OrvaneChip { pal: root.pal; fileExtension: "zip" }
                trailing: Row {
                    spacing: 2
                    OrvaneRowIconButton {
                        id: linkButton
                        objectName: "copyLinkButton"
                        pal: root.pal
                        systemName: "link"
                        onClicked: root.vm.copyLink(row.transferId)
                    }
                    OrvaneRowIconButton {
                        objectName: "expireButton"
                        pal: root.pal
                        systemName: "trash"
                        onClicked: root.vm.askToExpire(row.transferId)
                    }
                }
            }
        }
    }
}
