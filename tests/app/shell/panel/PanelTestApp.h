#pragma once

// The GUI application for the panel's tests: offscreen, with Qt Quick's software renderer (no GPU
// on a build machine), made once per process.

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "testing/QtEventLoop.h"

namespace orvane::test {

inline QGuiApplication& panelTestApp() {
  static const bool configured = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
  }();
  (void)configured;
  return qtApplication<QGuiApplication>();
}

}  // namespace orvane::test
