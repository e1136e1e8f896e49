import QtQuick
import Orvane.Panel

// The panel's chrome: a rounded background with a hairline border (opaque when the shell asks for
// reduced transparency), the root view at the panel's fixed width with its height reported to the
// controller, and the close button in the top trailing corner.
Item {
    id: panel
    objectName: "panel"
    required property PanelModel model
    required property PanelPalette pal
    required property QtObject controller

    Rectangle {
        objectName: "panelBackground"
        anchors.fill: parent
        radius: 14
        color: panel.pal.chromeBackground
        border.color: panel.pal.hairline
        border.width: 1
    }
    PanelRootView {
        id: content
        objectName: "panelContent"
        width: 336
        model: panel.model
        pal: panel.pal
        transfer: panel.controller.transfer
        onImplicitHeightChanged: panel.controller.panelContentHeightChanged(implicitHeight)
        Component.onCompleted: panel.controller.panelContentHeightChanged(implicitHeight)
    }
    PanelCloseButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 6
        anchors.rightMargin: 6
        pal: panel.pal
        onClicked: panel.controller.closePanel()
    }
}
