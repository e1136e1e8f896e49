#pragma once

// Where the home screen's "Copied" toast sits: above the copy button of the copied row, its
// trailing edge on the button's trailing edge and its bottom 6 above the button's top, so a toast
// wider than the button reaches out to the leading side. Nothing while no row is copied, when the
// copied row's button is not among the anchors (rows hidden by the expire card, a row removed), or
// when the button lies outside the overlay (scrolled out). Of two anchors with the same id the later
// one counts. Pure.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

namespace orvane::app::home {

struct CopyButtonAnchor {
  QString transferId;
  QRectF bounds;  // in the overlay's coordinates
};

// The toast's top-left corner in the overlay's coordinates.
std::optional<QPointF> toastOrigin(const QString& copiedRowId, const std::vector<CopyButtonAnchor>& anchors,
                                   QSizeF overlay, QSizeF toast);

}  // namespace orvane::app::home
