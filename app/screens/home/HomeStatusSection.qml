import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// The status line, then the status card (offline or paused) and one card per conflict.
ColumnLayout {
    id: root
    required property PanelPalette pal
    required property PanelModel model
    required property HomeViewModel vm

    spacing: 8
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.topMargin: 11
    Layout.bottomMargin: 4

    RowLayout {
        objectName: "statusLine"
        Layout.fillWidth: true
        spacing: 8
        Item {
            implicitWidth: 7
            implicitHeight: 7
            Rectangle {
                objectName: "statusDot"
                visible: root.vm.statusIndicator === "dot"
                anchors.fill: parent
                radius: 3.5
                color: root.vm.statusIndicatorColor === "success" ? root.pal.success : root.pal.textTertiary
            }
            Rectangle {
                objectName: "statusRing"
                visible: root.vm.statusIndicator === "ring"
                anchors.centerIn: parent
                width: 6
                height: 6
                radius: 3
                color: "transparent"
                border.width: 1.5
                border.color: root.pal.textTertiary
            }
            // The small indeterminate spinner: an open ring turning once a second. Made only
            // while syncing, as the cards below only while they show.
            Loader {
                active: root.vm.statusIndicator === "spinner"
                anchors.centerIn: parent
                sourceComponent: Canvas {
                    objectName: "statusSpinner"
                    width: 11
                    height: 11
                    property color stroke: root.pal.textSecondary
                    onStrokeChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.lineWidth = 1.6
                        ctx.strokeStyle = stroke
                        ctx.lineCap = "round"
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2 - 1, 0, Math.PI * 1.5)
                        ctx.stroke()
                    }
                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                    }
                }
            }
        }
        Text {
            text: root.vm.statusTitle
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: root.pal.textPrimary
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
        Text {
            objectName: "statusDetail"
            text: root.vm.statusDetail
            textFormat: Text.PlainText
            font.pointSize: 10.5 * 0.75  // 10.5 px at the panel's 96 dpi
            color: root.pal.textTertiary
            maximumLineCount: 1
            elide: Text.ElideRight
            Layout.maximumWidth: 180
        }
    }

    Loader {
        active: root.vm.hasStatusCard
        visible: active
        Layout.fillWidth: true
        sourceComponent: HomeCard {
            objectName: "statusCard"
            symbol: root.vm.cardSymbol || "pause.fill"
            iconColor: root.pal.textSecondary
            cardTitle: root.vm.cardTitle
            message: root.vm.cardMessage
            button: root.vm.cardButton
            onPressed: root.vm.pressStatusCardButton()
        }
    }

    Repeater {
        model: root.model.conflictRows
        delegate: HomeCard {
            required property int index
            required property string title
            objectName: "conflictCard"
            symbol: "exclamationmark.triangle.fill"
            iconColor: root.pal.warning
            cardTitle: title
            message: "Both versions exist. Nothing was overwritten."
            button: "Review in web"
            onPressed: root.model.reviewConflict(index)
        }
    }

    component HomeCard: Rectangle {
        id: card
        property string symbol
        property color iconColor
        property string cardTitle
        property string message
        property string button
        signal pressed()
        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 20
        radius: 8
        color: root.pal.fillSubtle
        RowLayout {
            id: cardRow
            x: 10
            y: 10
            width: card.width - 20
            spacing: 9
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: card.symbol
                size: 15
                color: card.iconColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: card.cardTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: root.pal.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: card.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pointSize: 10.5 * 0.75  // 10.5 px at the panel's 96 dpi
                    color: root.pal.textSecondary
                }
            }
            OrvanePanelButton {
                visible: card.button.length > 0
                Layout.alignment: Qt.AlignTop
                Layout.leftMargin: 8
                pal: root.pal
                title: card.button
                buttonStyle: "secondary"
                size: "standard"
                onClicked: card.pressed()
            }
        }
    }
}
