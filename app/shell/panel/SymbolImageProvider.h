#pragma once

// The panel's symbols ("chevron.left", "xmark", "folder" ...) are our own single-colour SVGs,
// bundled with the panel's QML, drawn at the requested size and tinted with one colour, so the look
// does not depend on the desktop's icon theme.
//
// QML asks for "image://symbol/<name>/<colour>", the colour as hex digits without
// the "#" ("RRGGBB" or "AARRGGBB").
// An unknown name gives an empty (transparent) image. Called on the QML engine's threads; it only
// reads the bundled resources.

#include <QQuickImageProvider>

namespace orvane::app::panel {

class SymbolImageProvider final : public QQuickImageProvider {
 public:
  static constexpr const char* providerId = "symbol";

  SymbolImageProvider();

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // The resource path of a symbol's SVG.
  static QString symbolPath(const QString& name);
};

}  // namespace orvane::app::panel
