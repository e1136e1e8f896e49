#pragma once

// Where the panel goes and how it follows its content, as pure functions over rectangles in
// screen coordinates (y grows downwards), and the rule that tells whether another program shows a
// full-screen window.
//
// The panel hangs off an anchor (the tray icon's rectangle): below it when the anchor lies in the
// upper half of its screen (top edge 4 below the anchor), above it otherwise (bottom edge 4 above
// the anchor). The edge next to the anchor stays put as the height changes. Horizontally it is
// centred on the anchor and kept 4 inside the screen's available area; when the panel is wider
// than the room the right-hand limit wins.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace orvane::app::panel {

inline constexpr double panelWidth = 336;
inline constexpr double panelMaxHeight = 560;
inline constexpr double anchorGap = 4;

// Which edge of the panel stays where it is while the height changes.
enum class PinnedEdge { top, bottom };

struct ScreenArea {
  QRectF geometry;   // the whole screen
  QRectF available;  // without panels and docks
};

struct Placement {
  QRectF frame;
  PinnedEdge pinned = PinnedEdge::top;
};

// The screen whose geometry holds the anchor's centre, else the first (primary) one; none without
// screens.
std::optional<ScreenArea> screenForAnchor(const QRectF& anchor, const std::vector<ScreenArea>& screens);

// The panel's frame for the anchor at its current size. Without a screen it is placed below the
// anchor, unclamped.
Placement placePanel(const QRectF& anchor, const QSizeF& panelSize, const std::optional<ScreenArea>& screen);

// The frame after the content reported `contentHeight`: none when the report is ignored (not
// positive) or the height is already within half a point of min(560, contentHeight).
std::optional<QRectF> frameForContentHeight(const QRectF& frame, double contentHeight, PinnedEdge pinned);

// The frame at the full height of 560, keeping the pinned edge.
QRectF fullHeightFrame(const QRectF& frame, PinnedEdge pinned);

// One top-level window as the window manager lists it.
struct ListedWindow {
  bool normalLayer = true;          // an ordinary application window (not a dock, desktop or panel)
  std::optional<qint64> ownerPid;   // none when the window does not say
  std::optional<QRectF> bounds;     // none when its geometry could not be read
};

// True when a window of another process, on the normal layer, is exactly as large as one of the
// screens (position not compared).
bool isOtherAppFullScreen(const std::vector<ListedWindow>& windows, qint64 ownPid,
                          const std::vector<QSizeF>& screenSizes);

}  // namespace orvane::app::panel
