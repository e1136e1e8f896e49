import QtQuick
import Orvane.Panel

// The application's logo, tinted with the primary text colour, in a square of `size`.
SymbolIcon {
    required property PanelPalette pal
    name: PanelRules.logoSymbol()
    color: pal.textPrimary
}
