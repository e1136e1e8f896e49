/*
 * Checks the panel geometry rules as pure functions. placePanel centres the panel on its anchor,
 * keeps it 4 points inside the screen's available area and records which edge is pinned.
 * screenForAnchor picks the screen under the anchor. frameForContentHeight and fullHeightFrame
 * resize the panel up to 560 while keeping the pinned edge. isOtherAppFullScreen decides whether
 * another program's window fills a screen.
 */
#include "app/shell/panel/PanelPlacement.h"

#include <gtest/gtest.h>

namespace orvane::app::panel {
namespace {

// A 1920 by 1080 screen with a 28-high bar on top and a 40-high bar at the bottom.
const ScreenArea screen{QRectF(0, 0, 1920, 1080), QRectF(0, 28, 1920, 1012)};

TEST(PanelPlacement, CentredOnTheAnchorKeptInsideAndOnTheAnchorsSide) {
  struct Case {
    const char* name;
    QRectF anchor;
    QSizeF size;
    QRectF frame;
    PinnedEdge pinned;
  };
  // Traces: the middle anchor's centre is 912, and 912 - 336/2 = 744, with y = 2 + 24 + 4 = 30. At
  // the right edge, 1920 - 4 - 336 = 1580. At the left edge, 12 - 168 = -156, clamped up to 4. Too
  // wide, the right limit gives -84. In the bottom tray, the frame's bottom is 1044 - 4 = 1040, so
  // y = 480, and x 1644 is clamped to 1580.
  const Case cases[] = {
      {"top bar, middle", QRectF(900, 2, 24, 24), QSizeF(336, 400), QRectF(744, 30, 336, 400), PinnedEdge::top},
      {"top bar, right edge", QRectF(1900, 2, 20, 24), QSizeF(336, 400), QRectF(1580, 30, 336, 400), PinnedEdge::top},
      {"top bar, left edge", QRectF(2, 2, 20, 24), QSizeF(336, 400), QRectF(4, 30, 336, 400), PinnedEdge::top},
      {"wider than the room: right limit wins", QRectF(900, 2, 24, 24), QSizeF(2000, 400),
       QRectF(1920 - 2000 - 4, 30, 2000, 400), PinnedEdge::top},
      {"bottom tray: above, bottom edge 4 above", QRectF(1800, 1044, 24, 32), QSizeF(336, 560),
       QRectF(1580, 1044 - 4 - 560, 336, 560), PinnedEdge::bottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto placed = placePanel(c.anchor, c.size, screen);
    EXPECT_EQ(placed.frame, c.frame);
    EXPECT_EQ(placed.pinned, c.pinned);
  }
}

TEST(PanelPlacement, WithoutAScreenBelowTheAnchorUnclamped) {
  // With no screen, nothing is clamped: x = -90 - 168 = -258 and y = 20 + 4 = 24, just below the
  // anchor.
  const auto placed = placePanel(QRectF(-100, 0, 20, 20), QSizeF(336, 560), std::nullopt);
  EXPECT_EQ(placed.frame, QRectF(-258, 24, 336, 560));
}

TEST(PanelPlacement, AnchorPicksItsScreenElseThePrimary) {
  const ScreenArea right{QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1024)};
  // An anchor inside the second screen's geometry picks that screen; an anchor on no screen falls
  // back to the first in the list; an empty list gives none.
  EXPECT_EQ(screenForAnchor(QRectF(2000, 1000, 20, 20), {screen, right})->geometry, right.geometry);
  EXPECT_EQ(screenForAnchor(QRectF(-500, -500, 20, 20), {screen, right})->geometry, screen.geometry);
  EXPECT_FALSE(screenForAnchor(QRectF(0, 0, 1, 1), {}));
}

TEST(PanelHeight, FollowsTheContentUpTo560KeepingThePinnedEdge) {
  const QRectF top(100, 30, 336, 560);
  const QRectF bottom(100, 480, 336, 560);  // bottom edge at 1040
  struct Case {
    const char* name;
    QRectF frame;
    PinnedEdge pinned;
    double height;
    std::optional<QRectF> next;
  };
  // 700 is capped at 560. A height of zero or below is ignored. 559.6 is within half a point of
  // the current 560, so no new frame is given. With the bottom pinned, shrinking to 300 keeps the
  // bottom at 1040, so y = 740.
  const Case cases[] = {
      {"700 gives 560", QRectF(100, 30, 336, 300), PinnedEdge::top, 700, QRectF(100, 30, 336, 560)},
      {"0 is ignored", top, PinnedEdge::top, 0, std::nullopt},
      {"negative is ignored", top, PinnedEdge::top, -3, std::nullopt},
      {"within half a point", top, PinnedEdge::top, 559.6, std::nullopt},
      {"shrinking keeps the top", top, PinnedEdge::top, 300, QRectF(100, 30, 336, 300)},
      {"shrinking above a bottom tray keeps the bottom", bottom, PinnedEdge::bottom, 300, QRectF(100, 740, 336, 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frameForContentHeight(c.frame, c.height, c.pinned), c.next);
  }
  // Growing back to full height restores the same frames from the other direction.
  EXPECT_EQ(fullHeightFrame(QRectF(100, 740, 336, 300), PinnedEdge::bottom), bottom);
  EXPECT_EQ(fullHeightFrame(QRectF(100, 30, 336, 300), PinnedEdge::top), top);
}

TEST(PanelFullScreen, OnlyAnotherProgramsNormalWindowAsLargeAsAScreen) {
  const std::vector<QSizeF> screens{QSizeF(1920, 1080), QSizeF(1280, 1024)};
  const qint64 self = 100;
  struct Case {
    const char* name;
    ListedWindow window;
    bool fullScreen;
  };
  // Only a window on the normal layer, with an owner other than this program and bounds exactly
  // the size of some screen, counts. Its position does not matter, and 1052 tall is not the full
  // 1080.
  const Case cases[] = {
      {"other program, screen size", {true, 200, QRectF(0, 0, 1920, 1080)}, true},
      {"second screen's size, elsewhere", {true, 200, QRectF(5000, 7, 1280, 1024)}, true},
      {"our own window", {true, self, QRectF(0, 0, 1920, 1080)}, false},
      {"not the normal layer", {false, 200, QRectF(0, 0, 1920, 1080)}, false},
      {"no owner", {true, std::nullopt, QRectF(0, 0, 1920, 1080)}, false},
      {"no bounds", {true, 200, std::nullopt}, false},
      {"smaller", {true, 200, QRectF(0, 0, 1920, 1052)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isOtherAppFullScreen({c.window}, self, screens), c.fullScreen);
  }
  // With no windows listed, nothing is full screen.
  EXPECT_FALSE(isOtherAppFullScreen({}, self, screens));
}

}  // namespace
}  // namespace orvane::app::panel
