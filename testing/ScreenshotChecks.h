#pragma once

// Checks of a rendered screen that compare no pixels: the image is not blank, and a named item has
// the size the design gives it.

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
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

}  // namespace orvane::test
