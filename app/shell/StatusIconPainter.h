#pragma once

// Paints the tray icon: the monochrome logo in one colour against the desktop's appearance (light
// on a dark panel, dark on a light one) at the given alpha, with the status dot in its
// bottom-right corner. Linux trays take a finished image, so the dot is part of the icon.
// Pure; any thread.

#include <QImage>

#include "app/shell/StatusDot.h"

namespace orvane::app {

struct StatusIconFrame {
  StatusDot dot;
  double iconAlpha = 1.0;
  bool darkAppearance = false;
  double dotOpacity = 1.0;  // the pulse's current opacity; 1 for every other dot
};

// base: the logo; only its alpha channel is used. The result has the base's size.
QImage paintStatusIcon(const QImage& base, const StatusIconFrame& frame);

// The dot's square in an icon of that size: 10/22 of it, 1/22 from the right and bottom edges.
QRectF statusDotRect(QSizeF iconSize);

}  // namespace orvane::app
