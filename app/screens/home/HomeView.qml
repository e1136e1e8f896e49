import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// The home screen: header with the account menu, then the sign-out card or the working area
// (update banner, drop zone, a 160-high scroll area of status, recent activity and recent
// Transfers with the copy toast over it), then the global footer. Its state is HomeViewModel's.
Item {
    id: root
    objectName: "HomeView"
    required property PanelModel model
    required property PanelPalette pal

    implicitHeight: column.implicitHeight

    HomeViewModel {
        id: homeVm
        objectName: "homeViewModel"
        model: root.model
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        // Header: logo, title, account menu.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 11
            Layout.bottomMargin: 7
            spacing: 7
            OrvaneLogoMark { pal: root.pal; size: 17.5 }
            Text {
                text: "Orvane"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: root.pal.textPrimary
            }
            OrvanePill {
                id: accountPill
                objectName: "accountPill"
                pal: root.pal
                text: homeVm.accountLabel
                tone: "neutral"
                Layout.maximumWidth: 140
                Layout.preferredWidth: Math.min(implicitWidth, 140)
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: homeVm.accountLabel
                MouseArea {
                    anchors.fill: parent
                    onClicked: accountMenu.open(accountPill.mapToItem(root, 0, accountPill.height + 2))
                }
            }
            Item { Layout.fillWidth: true }
        }

        // Made when asked for, not with the screen.
        Loader {
            active: homeVm.confirmingSignOut
            visible: active
            Layout.fillWidth: true
            sourceComponent: SignOutConfirmCard {
                model: root.model
                pal: root.pal
                onCancel: homeVm.confirmingSignOut = false
            }
        }

        ColumnLayout {
            objectName: "homeWorkingArea"
            visible: !homeVm.confirmingSignOut
            Layout.fillWidth: true
            spacing: 0

            Loader {
                Layout.fillWidth: true
                active: root.model.updateAvailableVersion.length > 0
                visible: active
                sourceComponent: HomeUpdateBanner {
                    pal: root.pal
                    version: root.model.updateAvailableVersion
                    accessibleName: homeVm.bannerAccessibleName(root.model.updateAvailableVersion)
                    onClicked: root.model.checkForUpdates()
                }
            }

            HomeDropZone {
                Layout.fillWidth: true
                pal: root.pal
                vm: homeVm
            }

            Item {
                id: scrollArea
                objectName: "homeScrollArea"
                Layout.fillWidth: true
                Layout.preferredHeight: 160
                clip: true

                // The status section and the activity rows scroll as one list with the Transfers
                // after them; only the rows in view are made, however long the feed.
                ListView {
                    id: flick
                    objectName: "homeScrollList"
                    anchors.fill: parent
                    boundsBehavior: Flickable.StopAtBounds
                    spacing: 1
                    // Rows are made as they scroll into view, not ahead of it.
                    cacheBuffer: 0
                    // A card that comes or goes in the status section moves the rows below it, as a
                    // stack does. The list alone keeps the rows still and lets the section grow upwards
                    // out of view: the view keeps its distance from the section's top instead, as it
                    // was before the section changed (the list may have moved the view meanwhile).
                    readonly property real statusBlockHeight: headerItem ? headerItem.height : 0
                    property real laidOutStatusBlockHeight: 0
                    property real fromStatusBlockTop: 0
                    onContentYChanged: {
                        if (headerItem && headerItem.height === laidOutStatusBlockHeight)
                            fromStatusBlockTop = contentY - headerItem.y
                    }
                    onStatusBlockHeightChanged: {
                        laidOutStatusBlockHeight = statusBlockHeight
                        if (!headerItem) return
                        const lowest = originY + contentHeight - height
                        contentY = Math.max(originY, Math.min(headerItem.y + fromStatusBlockTop, lowest))
                    }
                    // An item kept in view while the layout settles (its size, or the rows above it,
                    // may still change), until the user scrolls the list himself.
                    property Item keptInView: null
                    onMovementStarted: keptInView = null
                    function keepInView(item) {
                        keptInView = item
                        Qt.callLater(revealKeptItem)
                    }
                    // Scrolls just enough to show the item whole, or its top when it is taller.
                    function revealKeptItem() {
                        const item = keptInView
                        if (!item) return
                        forceLayout()
                        const top = item.mapToItem(contentItem, 0, 0).y
                        if (top + item.height > contentY + height) contentY = top + item.height - height
                        if (top < contentY) contentY = top
                    }
                    model: root.model.recentActivity
                    header: ColumnLayout {
                        width: flick.width
                        spacing: 0
                        HomeStatusSection {
                            Layout.fillWidth: true
                            pal: root.pal
                            model: root.model
                            vm: homeVm
                        }
                        OrvaneSectionHeader { pal: root.pal; text: "Recent"; padding: "home" }
                        Text {
                            visible: root.model.recentActivity.count === 0
                            Layout.leftMargin: 10
                            Layout.rightMargin: 10
                            Layout.bottomMargin: 6
                            text: "No recent activity."
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: root.pal.textTertiary
                        }
                    }
                    delegate: Item {
                        required property string text
                        required property string age
                        width: flick.width
                        implicitHeight: activityRow.implicitHeight
                        height: implicitHeight
                        OrvaneRow {
                            id: activityRow
                            objectName: "activityRow"
                            x: 10
                            width: parent.width - 20
                            pal: root.pal
                            title: parent.text
                            subtitle: parent.age
                        }
                    }
                    footer: Item {
                        id: footerBlock
                        readonly property alias anchorsVersion: transfers.anchorsVersion
                        // Drawn only once it scrolls near the view: below a long feed it costs nothing.
                        visible: y < flick.contentY + flick.height + 40
                        function copyAnchors(item) { return transfers.copyAnchors(item) }
                        width: flick.width
                        implicitHeight: transfers.implicitHeight + 4
                        height: implicitHeight
                        onYChanged: if (flick.keptInView) Qt.callLater(flick.revealKeptItem)
                        HomeRecentTransfers {
                            id: transfers
                            y: 4
                            width: parent.width
                            height: implicitHeight
                            pal: root.pal
                            model: root.model
                            vm: homeVm
                            onExpireCardLaidOut: card => flick.keepInView(card)
                        }
                    }
                }
                PanelScrollIndicator { flickable: flick; pal: root.pal }

                // The copy toast, beside the copied row's link button; it takes no clicks.
                Item {
                    id: toastOverlay
                    anchors.fill: parent
                    enabled: false
                    readonly property var placement: {
                        // Re-read whenever a row, the scroll position or the copied id moves.
                        flick.contentY; flick.contentHeight; homeVm.copiedRowId
                        const recent = flick.footerItem
                        if (!recent) return { visible: false, x: 0, y: 0 }
                        recent.anchorsVersion
                        return homeVm.toastPlacement(recent.copyAnchors(toastOverlay), width, height,
                                                 toast.implicitWidth, toast.implicitHeight)
                    }
                    CopyConfirmationToast {
                        id: toast
                        pal: root.pal
                        x: toastOverlay.placement.x
                        y: toastOverlay.placement.y
                        width: implicitWidth
                        height: implicitHeight
                        shown: toastOverlay.placement.visible
                    }
                }
            }
        }

        PanelGlobalFooter { model: root.model; pal: root.pal }
    }

    // The account menu: the web app, then Sign Out. A click anywhere else closes it.
    MouseArea {
        anchors.fill: parent
        visible: accountMenu.visible
        onClicked: accountMenu.visible = false
    }
    Rectangle {
        id: accountMenu
        objectName: "accountMenu"
        function open(at) {
            x = Math.min(at.x, root.width - width - 8)
            y = at.y
            visible = true
        }
        visible: false
        z: 20
        width: Math.max(menuColumn.implicitWidth, 150) + 8
        height: menuColumn.implicitHeight + 8
        radius: 7
        color: root.pal.panelSurface
        border.color: root.pal.hairline
        border.width: 1
        Column {
            id: menuColumn
            x: 4
            y: 4
            width: accountMenu.width - 8
            MenuEntry {
                title: homeVm.webDomain
                onClicked: homeVm.openWeb()
            }
            MenuEntry {
                objectName: "signOutMenuItem"
                title: "Sign Out"
                onClicked: homeVm.confirmingSignOut = true
            }
        }
    }

    component MenuEntry: Rectangle {
        id: entry
        property string title
        signal clicked()
        width: parent ? parent.width : implicitWidth
        implicitWidth: entryLabel.implicitWidth + 16
        implicitHeight: 24
        radius: 5
        color: entryMouse.containsMouse ? root.pal.fillHover : "transparent"
        Accessible.role: Accessible.MenuItem
        Accessible.name: title
        Text {
            id: entryLabel
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            text: entry.title
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: root.pal.textPrimary
        }
        MouseArea {
            id: entryMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                accountMenu.visible = false
                entry.clicked()
            }
        }
    }
}
