#pragma once

// The panel's window: a frameless tool window that stays on top, with a transparent background so
// the chrome's rounded corners show what is behind. Escape, while the window has the keyboard,
// asks for the panel to close; every other key goes to the panel's QML.
//
// Main thread only.

#include <QQuickView>

namespace orvane::app::panel {

class PanelWindow final : public QQuickView {
  Q_OBJECT

 public:
  explicit PanelWindow(QWindow* parent = nullptr);

 signals:
  void escapePressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace orvane::app::panel
