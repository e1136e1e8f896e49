import QtQuick
import Orvane.Panel
import QtQuick.Layouts

Item {
    id: root
    objectName: "TermsGateView"
    required property PanelModel model
    required property PanelPalette pal

    implicitHeight: column.implicitHeight + 28 + 20
    ColumnLayout {
        id: column
        x: 22
        y: 28
        width: root.width - 44
        spacing: 9
        OrvaneLogoMark { pal: root.pal; size: 31; Layout.alignment: Qt.AlignHCenter }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 2
            text: "Accept the Terms of Service"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: root.pal.textPrimary
        }
        GateText {
            maximumWidth: 240
            text: "To use Orvane for Linux, please review and accept the Terms of Service. Orvane tells you when an update is available."
            font.pixelSize: 12
            color: root.pal.textSecondary
        }
        PanelLink {
            pal: root.pal
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 2
            text: "Read the Terms of Service"
            onClicked: root.model.openTermsOfService()
        }
        OrvanePanelButton {
            objectName: "acceptTermsButton"
            pal: root.pal
            Layout.topMargin: 6
            title: "I have read and accept"
            buttonStyle: "primary"
            size: "signIn"
            fillsWidth: true
            onClicked: root.model.acceptTerms()
        }
        GateText {
            Layout.topMargin: 4
            text: "Nothing syncs to this computer until you accept."
            font.pixelSize: 11
            color: root.pal.textTertiary
        }
    }
}
