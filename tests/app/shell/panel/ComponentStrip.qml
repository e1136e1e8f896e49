import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// The shared building blocks side by side, for screenshots.
Rectangle {
    id: strip
    required property PanelPalette pal
    required property PanelModel model
    width: 336
    height: column.implicitHeight
    color: pal.panelSurface

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 6
        OrvaneSectionHeader { pal: strip.pal; text: "Buttons" }
        RowLayout {
            Layout.leftMargin: 12
            spacing: 6
            OrvanePanelButton { objectName: "primaryButton"; pal: strip.pal; title: "Send"; buttonStyle: "primary" }
            OrvanePanelButton { objectName: "secondaryButton"; pal: strip.pal; title: "Copy"; buttonStyle: "secondary" }
            OrvanePanelButton { objectName: "ghostButton"; pal: strip.pal; title: "Discard"; buttonStyle: "ghost" }
        }
        OrvaneSectionHeader { pal: strip.pal; text: "Pills"; padding: "home" }
        RowLayout {
            Layout.leftMargin: 12
            spacing: 6
            OrvanePill { pal: strip.pal; text: "Neutral" }
            OrvanePill { pal: strip.pal; text: "Syncing"; tone: "accent" }
            OrvanePill { pal: strip.pal; text: "Up to date"; tone: "success" }
            OrvanePill { pal: strip.pal; text: "2 conflicts"; tone: "warning" }
        }
        OrvaneProgressBar { objectName: "progressHalf"; pal: strip.pal; fraction: 0.5; Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12 }
        OrvaneProgressBar { objectName: "progressNaN"; pal: strip.pal; fraction: NaN; Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12 }
        OrvaneRow {
            pal: strip.pal
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            title: "Quarterly report with a rather long name that does not fit.pdf"
            subtitle: "2.4 MB"
            icon: OrvaneChip { pal: strip.pal; fileExtension: "pdf" }
            trailing: OrvaneRowIconButton { pal: strip.pal; systemName: "xmark" }
        }
        PanelBackHeader { pal: strip.pal; title: "Diagnostics"; bottomPadding: 4 }
        SignOutConfirmCard { model: strip.model; pal: strip.pal }
        PanelGlobalFooter { model: strip.model; pal: strip.pal }
    }
}
