import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// What a support conversation needs: the facts, the last sync events, and the report to copy.
Item {
    id: root
    objectName: "DiagnosticsView"
    required property PanelModel model
    required property PanelPalette pal

    implicitHeight: column.implicitHeight

    DiagnosticsViewModel {
        id: vm
        objectName: "diagnosticsViewModel"
        model: root.model
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        PanelBackHeader { pal: root.pal; title: "Diagnostics"; bottomPadding: 4; onBack: root.model.goHome() }

        Flickable {
            id: flick
            objectName: "diagnosticsScroll"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(content.implicitHeight, 420)
            contentWidth: width
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: content
                width: flick.width
                spacing: 0

                // Facts.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    spacing: 2
                    Repeater {
                        model: vm.facts
                        delegate: RowLayout {
                            required property string label
                            required property string value
                            required property string dot
                            objectName: "factRow"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 26
                            spacing: 8
                            Rectangle {
                                implicitWidth: 6
                                implicitHeight: 6
                                radius: 3
                                color: dot === "success" ? root.pal.success
                                     : dot === "warning" ? root.pal.warning
                                     : root.pal.textTertiary
                            }
                            Text {
                                text: label
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: root.pal.textPrimary
                                elide: Text.ElideRight
                                Layout.maximumWidth: 150
                            }
                            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                            Text {
                                text: value
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: root.pal.textSecondary
                                maximumLineCount: 1
                                elide: Text.ElideMiddle
                                horizontalAlignment: Text.AlignRight
                                Layout.maximumWidth: 170
                            }
                        }
                    }
                }

                // Recent events.
                OrvaneSectionHeader { pal: root.pal; text: "Recent events"; padding: "standard" }
                Rectangle {
                    objectName: "eventsBox"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    implicitHeight: events.implicitHeight + 16
                    radius: 8
                    color: root.pal.fillSubtle
                    ColumnLayout {
                        id: events
                        x: 9
                        y: 8
                        width: parent.width - 18
                        spacing: 4
                        Repeater {
                            model: vm.eventLines
                            delegate: Text {
                                required property string modelData
                                objectName: "eventLine"
                                Layout.fillWidth: true
                                text: modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: "monospace"
                                font.pointSize: 9.5 * PanelFont.pointsPerPixel
                                color: root.pal.textSecondary
                            }
                        }
                    }
                }

                // Tools.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 7
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        ToolLabel { objectName: "repairTool"; title: "Repair File Manager Integration"; Layout.fillWidth: true }
                        ToolLabel { objectName: "retryAllTool"; title: "Retry All"; Layout.preferredWidth: 80 }
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Repair and retry-all tools are coming soon."
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: root.pal.textTertiary
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 14
                        PanelLink {
                            objectName: "copyDiagnosticsButton"
                            pal: root.pal
                            text: "Copy diagnostics"
                            font.pixelSize: 11
                            onClicked: vm.copyDiagnostics()
                        }
                        PanelLink {
                            objectName: "contactSupportButton"
                            pal: root.pal
                            text: "Contact Support"
                            font.pixelSize: 11
                            onClicked: vm.contactSupport()
                        }
                    }
                }
            }
        }

        PanelGlobalFooter { model: root.model; pal: root.pal }
    }
    PanelScrollIndicator {
        flickable: flick
        pal: root.pal
        y: flick.mapToItem(root, 0, 0).y + 2 + (flick.height - 4) * Math.max(0, Math.min(1, flick.contentY / contentHeight))
        x: root.width - width - 2
    }

    // Looks like a disabled button and reacts to nothing.
    component ToolLabel: Rectangle {
        id: tool
        property string title
        implicitHeight: 27
        Layout.preferredHeight: 27
        radius: 7
        color: root.pal.fillRest
        opacity: 0.45
        Text {
            anchors.fill: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: tool.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pointSize: 11.5 * PanelFont.pointsPerPixel
            font.weight: Font.Medium
            color: root.pal.textPrimary
        }
    }
}
