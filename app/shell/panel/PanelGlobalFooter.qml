import QtQuick
import Orvane.Panel

// The panel's global footer over the model (the items and their actions are PanelFooter's).
OrvaneFooterBar {
    id: root
    required property PanelModel model
    items: footer.items
    onActivated: (index) => footer.activate(index)
    PanelFooter { id: footer; model: root.model }
}
