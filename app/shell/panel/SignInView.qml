import QtQuick
import Orvane.Panel
import QtQuick.Layouts

Item {
    id: root
    objectName: "SignInView"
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
            text: "Sign in to Orvane"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: root.pal.textPrimary
        }
        GateText {
            maximumWidth: 240
            text: "See your Quivels in your file manager and send files instantly with Transfer."
            font.pixelSize: 12
            color: root.pal.textSecondary
        }
        OrvanePanelButton {
            objectName: "signInButton"
            pal: root.pal
            Layout.topMargin: 6
            title: "Sign In with Browser\u2026"
            buttonStyle: "primary"
            size: "signIn"
            fillsWidth: true
            onClicked: root.model.signIn()
        }
        PanelLink {
            pal: root.pal
            Layout.alignment: Qt.AlignHCenter
            text: "Create an account"
            onClicked: root.model.openWebBase()
        }
        GateText {
            Layout.topMargin: 4
            text: "Nothing is stored on this computer until you sign in.\nYour files stay safe in your Quivel."
            font.pixelSize: 11
            color: root.pal.textTertiary
        }
    }
}
