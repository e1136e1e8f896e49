import QtQuick
import QtQuick.Controls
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
        id: vm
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
                text: vm.accountLabel
                tone: "neutral"
                Layout.maximumWidth: 140
                Layout.preferredWidth: Math.min(implicitWidth, 140)
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: vm.accountLabel
                MouseArea {
                    anchors.fill: parent
                    onClicked: accountMenu.popup(accountPill, 0, accountPill.height + 2)
                }
                Menu {
                    id: accountMenu
                    objectName: "accountMenu"
                    MenuItem {
                        text: vm.webDomain
                        onTriggered: vm.openWeb()
                    }
                    MenuItem {
                        objectName: "signOutMenuItem"
                        text: "Sign Out"
                        onTriggered: vm.confirmingSignOut = true
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }

        SignOutConfirmCard {
            visible: vm.confirmingSignOut
            Layout.fillWidth: true
            model: root.model
            pal: root.pal
            onCancel: vm.confirmingSignOut = false
        }

        ColumnLayout {
            objectName: "homeWorkingArea"
            visible: !vm.confirmingSignOut
            Layout.fillWidth: true
            spacing: 0

            Loader {
                Layout.fillWidth: true
                active: root.model.updateAvailableVersion.length > 0
                visible: active
                sourceComponent: HomeUpdateBanner {
                    pal: root.pal
                    version: root.model.updateAvailableVersion
                    accessibleName: vm.bannerAccessibleName(root.model.updateAvailableVersion)
                    onClicked: root.model.checkForUpdates()
                }
            }

            HomeDropZone {
                Layout.fillWidth: true
                pal: root.pal
                vm: vm
            }

            Item {
                id: scrollArea
                objectName: "homeScrollArea"
                Layout.fillWidth: true
                Layout.preferredHeight: 160
                clip: true

                Flickable {
                    id: flick
                    anchors.fill: parent
                    contentWidth: width
                    contentHeight: scrollColumn.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                    ColumnLayout {
                        id: scrollColumn
                        width: flick.width
                        spacing: 0
                        HomeStatusSection {
                            Layout.fillWidth: true
                            pal: root.pal
                            model: root.model
                            vm: vm
                        }
                        HomeRecentBlocks {
                            id: recent
                            Layout.fillWidth: true
                            pal: root.pal
                            model: root.model
                            vm: vm
                        }
                    }
                }

                // The copy toast, beside the copied row's link button; it takes no clicks.
                Item {
                    id: toastOverlay
                    anchors.fill: parent
                    enabled: false
                    readonly property var placement: {
                        // Re-read whenever a row, the scroll position or the copied id moves.
                        flick.contentY; flick.contentHeight; vm.copiedRowId; recent.anchorsVersion
                        return vm.toastPlacement(recent.copyAnchors(toastOverlay), width, height,
                                                 toast.implicitWidth, toast.implicitHeight)
                    }
                    // Slot: the shared CopyConfirmationToast takes this place once it is in the panel module.
                    Rectangle {
                        id: toast
                        objectName: "copyToast"
                        x: toastOverlay.placement.x
                        y: toastOverlay.placement.y
                        implicitWidth: copiedLabel.implicitWidth + 14
                        implicitHeight: copiedLabel.implicitHeight + 6
                        width: implicitWidth
                        height: implicitHeight
                        radius: height / 2
                        color: root.pal.panelSurface
                        border.color: root.pal.hairline
                        border.width: 1
                        opacity: toastOverlay.placement.visible ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity {
                            NumberAnimation {
                                duration: toast.opacity < 0.5 ? 120 : 250
                                easing.type: toast.opacity < 0.5 ? Easing.OutQuad : Easing.InQuad
                            }
                        }
                        Text {
                            id: copiedLabel
                            anchors.centerIn: parent
                            text: "Copied"
                            textFormat: Text.PlainText
                            font.pointSize: 10.5 * 0.75  // 10.5 px at the panel's 96 dpi
                            font.weight: Font.DemiBold
                            color: root.pal.textPrimary
                        }
                    }
                }
            }
        }

        PanelGlobalFooter { model: root.model; pal: root.pal }
    }
}
