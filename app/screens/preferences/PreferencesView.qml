import QtQuick
import Orvane.Panel
import QtQuick.Layouts

// The preferences: the account with sign-out, then General, Sync, Transfers (with two or more
// targets), the quivels shown in the file manager, Storage and Notifications in a scroll area of at
// most 420, and a footer with the version and the way to Diagnostics. Its view model decides.
Item {
    id: root
    objectName: "PreferencesView"
    required property PanelModel model
    required property PanelPalette pal

    implicitHeight: column.implicitHeight

    PreferencesViewModel {
        id: vm
        objectName: "preferencesViewModel"
        model: root.model
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        PanelBackHeader { pal: root.pal; title: "Preferences"; bottomPadding: 6; onBack: vm.back() }

        SignOutConfirmCard {
            visible: vm.confirmingSignOut
            model: root.model
            pal: root.pal
            onCancel: vm.confirmingSignOut = false
        }

        Item {
            visible: !vm.confirmingSignOut
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(420, content.implicitHeight)

            Flickable {
                id: scroll
                objectName: "preferencesScroll"
                anchors.fill: parent
                contentWidth: width
                contentHeight: content.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                ColumnLayout {
                    id: content
                    width: scroll.width
                    spacing: 0

                    // The account.
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.topMargin: 6
                        Layout.bottomMargin: 10
                        spacing: 9
                        Rectangle {
                            implicitWidth: 28
                            implicitHeight: 28
                            radius: 14
                            color: root.pal.accentTint
                            antialiasing: true
                            Text {
                                objectName: "accountInitial"
                                anchors.centerIn: parent
                                text: vm.accountInitial
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                color: root.pal.accent
                            }
                        }
                        Text {
                            objectName: "accountLine"
                            Layout.fillWidth: true
                            text: vm.accountLine
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pointSize: 12.5 * PanelFont.pointsPerPixel
                            font.weight: Font.DemiBold
                            color: root.pal.textPrimary
                        }
                        Item { Layout.minimumWidth: 8 }
                        PlainButton {
                            objectName: "signOutLink"
                            title: "Sign Out…"
                            pixelSize: 11
                            textColor: root.pal.textSecondary
                            onClicked: vm.confirmingSignOut = true
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        implicitHeight: 1
                        color: root.pal.separator
                    }

                    // General.
                    OrvaneSectionHeader { pal: root.pal; text: "General" }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.minimumHeight: 30
                        RowText { text: "Appearance" }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                        PreferencesValueChip {
                            objectName: "appearanceButton"
                            pal: root.pal
                            text: vm.appearanceLabel
                            showsChevron: true
                            interactive: true
                            onClicked: vm.cycleAppearance()
                        }
                    }

                    // Sync.
                    OrvaneSectionHeader { pal: root.pal; text: "Sync" }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.minimumHeight: 30
                        RowText { text: "Launch at login" }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                        OrvaneMiniSwitch {
                            objectName: "launchAtLoginSwitch"
                            pal: root.pal
                            isOn: vm.launchAtLogin
                            action: function() { vm.toggleLaunchAtLogin() }
                        }
                    }
                    PreferencesFixedRow {
                        pal: root.pal
                        title: "Download files on demand"
                        isOn: true
                        caption: "New files stay in the cloud until you open them · Coming soon"
                    }
                    PreferencesFixedRow { pal: root.pal; title: "Keep new files offline"; isOn: false }

                    // Transfers.
                    OrvaneSectionHeader { pal: root.pal; text: "Transfers"; visible: vm.showsTransfers }
                    RowLayout {
                        objectName: "transfersSection"
                        visible: vm.showsTransfers
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.minimumHeight: 30
                        RowText { text: "Default quivel" }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                        PreferencesValueChip {
                            objectName: "defaultQuivelButton"
                            pal: root.pal
                            text: vm.defaultTargetName
                            showsChevron: true
                            interactive: true
                            maximumWidth: 180
                            onClicked: vm.cycleDefaultTarget()
                        }
                    }

                    // The quivels shown in the file manager.
                    OrvaneSectionHeader { pal: root.pal; text: "Quivels in the file manager" }
                    TransferDiscardConfirmCard {
                        objectName: "unsyncCard"
                        visible: vm.showsUnsyncCard
                        pal: root.pal
                        title: vm.unsyncCardTitle
                        message: vm.unsyncCardMessage
                        confirmTitle: "Remove"
                        onCancelled: vm.cancelUnsync()
                        onConfirmed: vm.confirmUnsync()
                    }
                    ColumnLayout {
                        visible: !vm.showsUnsyncCard
                        Layout.fillWidth: true
                        spacing: 0
                        Repeater {
                            model: vm.quivelRows
                            delegate: PreferencesQuivelRow {
                                pal: root.pal
                                onTapped: vm.tapQuivel(quivelId)
                            }
                        }
                    }

                    // Storage: figures still to come.
                    OrvaneSectionHeader { pal: root.pal; text: "Storage" }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        opacity: 0.55
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: 12
                            Layout.rightMargin: 12
                            RowText { text: "Local cache" }
                            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                            Text {
                                text: "4.2 GB of 10 GB"
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: root.pal.textSecondary
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.leftMargin: 12
                            Layout.rightMargin: 12
                            implicitHeight: 4
                            Rectangle { anchors.fill: parent; radius: 2; color: root.pal.fillSubtle }
                            Rectangle { width: parent.width * 0.42; height: 4; radius: 2; color: root.pal.strokeMuted }
                        }
                        RowLayout {
                            Layout.leftMargin: 12
                            Layout.rightMargin: 12
                            Layout.bottomMargin: 6
                            spacing: 8
                            PreferencesValueChip {
                                Layout.alignment: Qt.AlignTop
                                pal: root.pal
                                text: "Limit: 10 GB"
                                showsChevron: true
                            }
                            ColumnLayout {
                                Layout.alignment: Qt.AlignTop
                                spacing: 2
                                PreferencesValueChip { pal: root.pal; text: "Clear Cache…" }
                                Text {
                                    text: "Coming soon"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    color: root.pal.textTertiary
                                }
                            }
                        }
                    }

                    // Notifications.
                    OrvaneSectionHeader { pal: root.pal; text: "Notifications" }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.topMargin: 5
                        Layout.bottomMargin: 5
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            RowText { text: "System notifications" }
                            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                            Text {
                                objectName: "notificationStatus"
                                text: vm.notificationStatusLabel
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: root.pal.textSecondary
                            }
                        }
                        PlainButton {
                            objectName: "openSystemSettings"
                            visible: vm.offersNotificationSettings
                            title: "Open System Settings"
                            pixelSize: 11
                            textColor: root.pal.accent
                            onClicked: vm.openNotificationSettings()
                        }
                    }
                    PreferencesFixedRow { pal: root.pal; title: "Transfer completed"; isOn: true }
                    PreferencesFixedRow { pal: root.pal; title: "Conflicts need review"; isOn: true }
                    PreferencesFixedRow { pal: root.pal; title: "Play sounds"; isOn: false; Layout.bottomMargin: 5 + 6 }
                    Item { implicitHeight: 4 }
                }
            }
            // The scroll position, shown while there is more than fits.
            Rectangle {
                objectName: "preferencesScrollIndicator"
                visible: scroll.contentHeight > scroll.height
                x: parent.width - 5
                y: scroll.visibleArea.yPosition * scroll.height
                width: 3
                height: scroll.visibleArea.heightRatio * scroll.height
                radius: 1.5
                color: root.pal.strokeMuted
            }
        }

        // The footer.
        Item {
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + 18
            Rectangle { width: parent.width; height: 1; color: root.pal.separator }
            RowLayout {
                id: footerRow
                x: 12
                y: 9
                width: parent.width - 24
                Text {
                    objectName: "versionLine"
                    text: vm.versionLine
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: root.pal.textTertiary
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                PlainButton {
                    objectName: "diagnosticsLink"
                    title: "Diagnostics"
                    pixelSize: 10.5
                    textColor: root.pal.textSecondary
                    onClicked: vm.openDiagnostics()
                }
            }
        }
    }

    component RowText: Text {
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: root.pal.textPrimary
    }

    component PlainButton: Text {
        id: button
        property string title
        property real pixelSize: 11
        property color textColor
        signal clicked()
        text: title
        textFormat: Text.PlainText
        font.pointSize: pixelSize * PanelFont.pointsPerPixel
        color: textColor
        Accessible.role: Accessible.Button
        Accessible.name: title
        MouseArea { anchors.fill: parent; onClicked: button.clicked() }
    }
}
