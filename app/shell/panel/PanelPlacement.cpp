/*
 * Computes where the panel sits. It picks the screen holding the anchor's centre, centres the
 * panel on the anchor, clamps it inside that screen's available area, then hangs it below or above
 * by which half holds the anchor. Later height changes resize around the returned pinned edge.
 */
#include "app/shell/panel/PanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace orvane::app::panel {

std::optional<ScreenArea> screenForAnchor(const QRectF& anchor, const std::vector<ScreenArea>& screens) {
  // This tests the anchor's centre, not overlap, so an anchor straddling two screens belongs to
  // the one holding its midpoint.
  for (const auto& screen : screens)
    if (screen.geometry.contains(anchor.center())) return screen;
  if (screens.empty()) return std::nullopt;
  return screens.front();
}

Placement placePanel(const QRectF& anchor, const QSizeF& panelSize, const std::optional<ScreenArea>& screen) {
  double x = anchor.center().x() - panelSize.width() / 2;
  if (screen) {
    const QRectF& room = screen->available;
    // The left clamp runs before the right one, so the right limit wins. For example, with room
    // 0–1000, width 336 and anchor centre 990, x = 822, and min(822, 660) gives 660.
    if (x <= room.left() + anchorGap) x = room.left() + anchorGap;
    x = std::min(x, room.right() - panelSize.width() - anchorGap);
  }
  // An anchor centred exactly at the screen's middle stays below.
  const bool above = screen && anchor.center().y() > screen->geometry.center().y();
  if (above)
    return {QRectF(QPointF(x, anchor.top() - anchorGap - panelSize.height()), panelSize), PinnedEdge::bottom};
  return {QRectF(QPointF(x, anchor.bottom() + anchorGap), panelSize), PinnedEdge::top};
}

namespace {
QRectF withHeight(const QRectF& frame, double height, PinnedEdge pinned) {
  // Width is always reset to panelWidth. With pinned bottom, height 300 and bottom 800 give top
  // 500.
  const double y = pinned == PinnedEdge::top ? frame.top() : frame.bottom() - height;
  return QRectF(frame.left(), y, panelWidth, height);
}
}  // namespace

std::optional<QRectF> frameForContentHeight(const QRectF& frame, double contentHeight, PinnedEdge pinned) {
  // The negated test also rejects NaN.
  if (!(contentHeight > 0)) return std::nullopt;
  const double target = std::min(panelMaxHeight, contentHeight);
  // Half-point tolerance skips resizes caused by rounding jitter.
  if (std::abs(frame.height() - target) <= 0.5) return std::nullopt;
  return withHeight(frame, target, pinned);
}

QRectF fullHeightFrame(const QRectF& frame, PinnedEdge pinned) { return withHeight(frame, panelMaxHeight, pinned); }

bool isOtherAppFullScreen(const std::vector<ListedWindow>& windows, qint64 ownPid,
                          const std::vector<QSizeF>& screenSizes) {
  for (const auto& window : windows) {
    // Only size is matched, so a screen-sized window on any screen counts.
    if (!window.normalLayer || !window.ownerPid || *window.ownerPid == ownPid || !window.bounds) continue;
    for (const auto& size : screenSizes)
      if (window.bounds->size() == size) return true;
  }
  return false;
}

}  // namespace orvane::app::panel
