/*
 * Serves tinted SVG symbols to QML by the id "name" or "name/hex". It renders the named resource
 * into a transparent image and recolours its coverage.
 */
#include "app/shell/panel/SymbolImageProvider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace orvane::app::panel {

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString SymbolImageProvider::symbolPath(const QString& name) {
  return QStringLiteral(":/qt/qml/Orvane/Panel/symbols/") + name + QStringLiteral(".svg");
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const qsizetype slash = id.lastIndexOf('/');
  // The id splits at the last slash, so "pause.fill/ff0000" gives name "pause.fill" and colour
  // #ff0000; without a slash the colour is black.
  const QString name = slash < 0 ? id : id.left(slash);
  const QColor colour = slash < 0 ? QColor(Qt::black) : QColor(QLatin1Char('#') + id.mid(slash + 1));

  // A missing or empty requested size falls back to 16×16.
  const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(16, 16);
  QImage image(target, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (size) *size = target;

  QSvgRenderer renderer(symbolPath(name));
  // A missing or unreadable SVG returns the transparent image, still reporting the target size.
  if (!renderer.isValid()) return image;

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Fit the symbol into the square, keeping its aspect ratio.
  QSizeF drawn = renderer.defaultSize().scaled(target, Qt::KeepAspectRatio);
  // The symbol is centred: a 20×10 symbol in a 16×16 target draws at 16×8, offset (0, 4).
  renderer.render(&painter, QRectF(QPointF((target.width() - drawn.width()) / 2, (target.height() - drawn.height()) / 2), drawn));
  // Tint: keep the shape's coverage, replace its colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // SourceIn keeps the destination's alpha, so only drawn pixels take the colour.
  painter.fillRect(image.rect(), colour);
  return image;
}

}  // namespace orvane::app::panel
