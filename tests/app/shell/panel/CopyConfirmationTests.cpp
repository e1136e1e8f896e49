/*
 * CopyConfirmation shows one row id and hides it 1400 ms after the latest show. A ManualAppClock
 * means time passes only on advance. HideAfterDelay is checked on its own for cancellation.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/shell/panel/CopyConfirmation.h"
#include "testing/ManualAppClock.h"
#include "tests/app/shell/panel/PanelTestApp.h"

namespace orvane::app::panel {
namespace {

using namespace std::chrono_literals;

TEST(CopyConfirmation, ShowsUntil1400msAfterTheLatestCopy) {
  auto clock = std::make_shared<test::ManualAppClock>();
  CopyConfirmation toast(clock);
  QSignalSpy changes(&toast, &CopyConfirmation::shownIdChanged);
  toast.show("first");
  EXPECT_EQ(toast.shownId(), "first");
  clock->advance(1s);
  toast.show("second");
  EXPECT_EQ(toast.shownId(), "second") << "the toast moves to the second row";
  clock->advance(1300ms);
  // At 2300 ms the first show's deadline (1400 ms) has passed, but only the second show's deadline
  // at 2400 ms counts.
  EXPECT_EQ(toast.shownId(), "second") << "the first copy's hide never fires";
  clock->advance(100ms);
  EXPECT_FALSE(toast.shown());
  // Three changes: "first", "second", then the hide.
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(clock->pendingTimers(), 0u);

  toast.show("again");
  toast.show("again");
  // Repeating the same id emits no change, but the 1400 ms count starts again from the repeat.
  EXPECT_EQ(changes.count(), 4) << "the same id again restarts the delay without a change";
  clock->advance(1399ms);
  EXPECT_TRUE(toast.shown());
  clock->advance(1ms);
  EXPECT_FALSE(toast.shown());
}

TEST(CopyConfirmation, LeavingTheScreenCancelsTheHide) {
  auto clock = std::make_shared<test::ManualAppClock>();
  {
    CopyConfirmation toast(clock);
    toast.show("row");
    clock->advance(500ms);
  }
  // Destroying the toast drops its pending hide.
  EXPECT_EQ(clock->pendingTimers(), 0u);
  clock->advance(2s);  // a hide left behind would write into freed memory here

  HideAfterDelay hide(clock);
  int hides = 0;
  hide.start(1400ms, [&] { ++hides; });
  hide.cancel();
  clock->advance(2s);
  EXPECT_EQ(hides, 0) << "a cancelled hide never writes";
}

}  // namespace
}  // namespace orvane::app::panel
