#pragma once

// The widgets application these tests share, on the offscreen platform so no display is needed.

#include <QApplication>

#include "testing/QtEventLoop.h"

namespace orvane::test {

inline QApplication& desktopApplication() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return qtApplication<QApplication>();
}

}  // namespace orvane::test
