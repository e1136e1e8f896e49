#pragma once

// The GUI application for the panel's tests: offscreen, with Qt Quick's software renderer (no GPU
// on a build machine), made once per process and never destroyed: a static one would be destroyed
// at exit after Qt Gui's own globals, which crashes.

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "testing/QtEventLoop.h"  // spinUntil

namespace orvane::test {

// Application: QGuiApplication for the panel alone, QApplication where widgets (the tray) come too.
template <typename Application = QGuiApplication>
Application& panelTestApp() {
  static Application* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static int argc = 1;
    static char arg0[] = "orvane-panel-tests";
    static char* argv[] = {arg0, nullptr};
    return new Application(argc, argv);
  }();
  return *app;
}

}  // namespace orvane::test
