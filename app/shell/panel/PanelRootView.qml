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

    Loader {
        id: loader
        width: root.width
        sourceComponent: {
            switch (root.model.shownView) {
            case "SignInView": return signIn
            case "TermsGateView": return terms
            case "HomeView": return home
            case "DiagnosticsView": return diagnostics
            case "PreferencesView": return preferences
            case "TransferUploadingView": return uploading
            case "TransferDoneView": return done
            case "TransferErrorView": return failed
            default: return staged
            }
        }
    }
    Component { id: signIn; SignInView { model: root.model; pal: root.pal } }
    Component { id: terms; TermsGateView { model: root.model; pal: root.pal } }
    Component { id: home; HomeView { model: root.model; pal: root.pal } }
    Component { id: diagnostics; DiagnosticsView { model: root.model; pal: root.pal } }
    Component { id: preferences; PreferencesView { model: root.model; pal: root.pal } }
    Component { id: staged; TransferStagedView { model: root.model; pal: root.pal; transfer: root.transfer } }
    Component { id: uploading; TransferUploadingView { model: root.model; pal: root.pal; transfer: root.transfer } }
    Component { id: done; TransferDoneView { model: root.model; pal: root.pal; transfer: root.transfer } }
    Component { id: failed; TransferErrorView { model: root.model; pal: root.pal; transfer: root.transfer } }
}
