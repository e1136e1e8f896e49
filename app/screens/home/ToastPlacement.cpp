/*
 * Computes the Copied toast's top-left corner from the copied row's button anchor and the overlay
 * and toast sizes.
 */
#include "app/screens/home/ToastPlacement.h"

namespace orvane::app::home {

std::optional<QPointF> toastOrigin(const QString& copiedRowId, const std::vector<CopyButtonAnchor>& anchors,
                                   QSizeF overlay, QSizeF toast) {
  if (copiedRowId.isEmpty()) return std::nullopt;
  std::optional<QRectF> button;
  for (const auto& anchor : anchors)
    if (anchor.transferId == copiedRowId) button = anchor.bounds;
  if (!button) return std::nullopt;
  if (!button->intersects(QRectF(QPointF(0, 0), overlay))) return std::nullopt;
  // A button with right edge 300 and top 100 and an 80 by 24 toast give (220, 70).
  return QPointF(button->right() - toast.width(), button->top() - 6 - toast.height());
}

}  // namespace orvane::app::home
