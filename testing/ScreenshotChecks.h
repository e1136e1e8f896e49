#pragma once

// Checks of a rendered screen that compare no pixels: the image is not blank, a named item has
// the size the design gives it, and how much of an item's area is painted.

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QScreen>
#include <QSet>

namespace orvane::test {

// Not blank: the image has pixels of more than a handful of colours.
inline bool looksDrawn(const QImage& image) {
  if (image.isNull()) return false;
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  return colours.size() > 8;
}

// The item's width and height where given (0: not checked).
inline void expectItemSize(const QQuickItem* item, double width, double height, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_NE(item, nullptr);
  if (width > 0) {
    EXPECT_DOUBLE_EQ(item->width(), width);
  }
  if (height > 0) {
    EXPECT_DOUBLE_EQ(item->height(), height);
  }
}

// The text item's font is this many logical pixels, whether given in pixels or as a fractional
// point size (which Qt turns into pixels at the screen's logical dpi).
inline void expectTextPixels(const QQuickItem* text, double pixels, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_NE(text, nullptr);
  const auto font = text->property("font").value<QFont>();
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  const double shown = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72;
  EXPECT_NEAR(shown, pixels, 0.01);
}

// The size of what is painted inside area: the bounds of the pixels that differ from the area's
// top-left pixel, taken as its background.
inline QSize paintedExtent(const QImage& image, const QRect& area) {
  const QRect inside = area.intersected(image.rect());
  if (inside.isEmpty()) return {};
  const QRgb background = image.pixel(inside.topLeft());
  QRect painted;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (image.pixel(x, y) != background) painted |= QRect(x, y, 1, 1);
  return painted.size();
}

}  // namespace orvane::test
