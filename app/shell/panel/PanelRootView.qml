import QtQuick
import Orvane.Panel

// What fills the panel: the view the model names (sign-in, terms gate, a screen, or the Transfer
// screen for the current draft). A screen's local state starts afresh each time it is shown.
Item {
    id: root
    required property PanelModel model
    required property PanelPalette pal
    // The Transfer screens' model; null in a preview.
    property TransferFace transfer: null

    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    // By file, so that a screen's modules (the Transfer screens' controls and particles) load the
    // first time it shows, not with the panel.
    Loader {
        id: loader
        width: root.width
        readonly property var views: ["SignInView", "TermsGateView", "HomeView", "DiagnosticsView",
            "PreferencesView", "TransferStagedView", "TransferUploadingView", "TransferDoneView",
            "TransferErrorView"]
        function show() {
            const named = root.model.shownView
            const view = views.indexOf(named) >= 0 ? named : "TransferStagedView"
            const inputs = { model: root.model, pal: root.pal }
            if (view.startsWith("Transfer")) inputs.transfer = root.transfer
            setSource(view + ".qml", inputs)
        }
    }
    Connections {
        target: root.model
        function onShownViewChanged() { loader.show() }
    }
    // A Transfer model given after a Transfer screen was made reaches it too.
    Binding {
        target: loader.item && loader.item.hasOwnProperty("transfer") ? loader.item : null
        property: "transfer"
        value: root.transfer
    }
    Component.onCompleted: loader.show()
}
