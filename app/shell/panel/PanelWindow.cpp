/*
 * Configures the panel's top-level QQuickView and routes Escape to escapePressed.
 */
#include "app/shell/panel/PanelWindow.h"

#include <QKeyEvent>
#include <QSurfaceFormat>

namespace orvane::app::panel {

PanelWindow::PanelWindow(QWindow* parent) : QQuickView(parent) {
  setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
  QSurfaceFormat surface = format();
  // An 8-bit alpha channel plus the transparent clear colour let areas the QML leaves unpainted
  // show through.
  surface.setAlphaBufferSize(8);
  setFormat(surface);
  setColor(Qt::transparent);
  setResizeMode(QQuickView::SizeRootObjectToView);
  setTitle(QStringLiteral("Orvane"));
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
  // Escape is accepted and not forwarded, so QML never sees it; other keys go to the base view.
  if (event->key() == Qt::Key_Escape && isVisible()) {
    event->accept();
    emit escapePressed();
    return;
  }
  QQuickView::keyPressEvent(event);
}

}  // namespace orvane::app::panel
