/*
 * Paints the tray icon in layers on a transparent premultiplied ARGB image. First the logo's alpha
 * is tinted with the appearance's label colour, then a circle in the bottom-right is cleared, then
 * the dot of the frame's kind is drawn inside it. statusDotRect places that corner square relative
 * to the icon size.
 */
#include "app/shell/StatusIconPainter.h"

#include <QPainter>
#include <QPainterPath>

namespace orvane::app {
namespace {

// The desktop's usual accent colours.
const QColor systemOrange(255, 149, 0);
const QColor systemGreen(52, 199, 89);
const QColor pulseBlue(62, 130, 247);

QColor labelColour(bool dark, double alpha) {
  QColor c = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

}  // namespace

QRectF statusDotRect(QSizeF size) {
  // One unit is 1/22 of the icon. For a 44×44 image that is 2 px, giving a 20 px square at (22,
  // 22).
  const double unitX = size.width() / 22.0;
  const double unitY = size.height() / 22.0;
  const double w = 10 * unitX;
  const double h = 10 * unitY;
  return {size.width() - w - unitX, size.height() - h - unitY, w, h};
}

QImage paintStatusIcon(const QImage& base, const StatusIconFrame& frame) {
  QImage out(base.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);

  // The logo as a mask, filled with the appearance's colour.
  painter.setOpacity(frame.iconAlpha);
  painter.drawImage(0, 0, base);
  painter.setOpacity(1.0);
  // SourceIn keeps colour only where the logo drew, now in the label colour, at the alpha already
  // drawn with iconAlpha.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), labelColour(frame.darkAppearance, 1.0));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

  const QRectF square = statusDotRect(QSizeF(out.size()));
  const double unit = square.width() / 10.0;
  // The dot is inset by a tenth of the square on each side (2 px for a 20 px square), leaving a
  // cleared ring around it.
  const QRectF oval = square.adjusted(unit, unit, -unit, -unit);
  // A dot never blends into the logo under it.
  if (frame.dot.kind != StatusDot::Kind::none) {
    // Clear mode makes the whole circle transparent whatever the brush colour, removing the logo
    // under it.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(square);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  painter.setPen(Qt::NoPen);
  switch (frame.dot.kind) {
    case StatusDot::Kind::none: break;
    case StatusDot::Kind::solid: {
      QColor fill = frame.dot.color == StatusDotColor::amber ? systemOrange
                    : frame.dot.color == StatusDotColor::green ? systemGreen
                                                               : labelColour(frame.darkAppearance, 0.3);
      painter.setBrush(fill);
      painter.drawEllipse(oval);
      break;
    }
    case StatusDot::Kind::hollow: {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(labelColour(frame.darkAppearance, 0.55), 1.5 * unit));
      painter.drawEllipse(oval);
      break;
    }
    case StatusDot::Kind::pulsing:
      painter.setOpacity(frame.dotOpacity);
      painter.setBrush(pulseBlue);
      painter.drawEllipse(oval);
      break;
  }
  painter.end();
  return out;
}

}  // namespace orvane::app
