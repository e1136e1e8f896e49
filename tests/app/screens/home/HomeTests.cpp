/*
 * Tests for the home screen's view model and the panel helpers it uses. They cover the status line
 * and card for each sync status, the row titles and ages, how the recent-transfers list updates
 * row by row, the expire confirmation, the copy toast's timing and placement, dropped files and
 * cancelling a reload. Most tests build a HomeWorld, which supplies a preview-backed panel model,
 * a scripted Transfer service and a manual clock, so time only moves when a test calls advance.
 * Pure helpers such as statusLine and toastOrigin are checked against case tables with no world.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <fstream>

#include "app/screens/home/HomeStatus.h"
#include "app/screens/home/ToastPlacement.h"
#include "app/shell/panel/PanelListModel.h"
#include "app/shell/panel/PanelRowTexts.h"
#include "platform/log/Log.h"
#include "tests/app/screens/home/HomeWorld.h"

namespace orvane::app::home {
namespace {

using namespace std::chrono_literals;
using test::HomeWorld;
using test::historyRow;
using test::spinUntil;
using Op = test::FakeTransferServicing::Op;

// A fixed instant that every age in the case tables is measured against; the createdAt strings
// below are seconds before or after it, so the expected texts do not depend on the real clock.
const auto now = std::chrono::sys_days{std::chrono::year{2026} / 7 / 1} + 12h;

// The waiting status reuses this offline card, so that card text is written once.
TEST(HomeStatusLine, EachStatusGivesItsIndicatorTextsAndCard) {
  const StatusCard offline{"wifi.slash", "You're offline",
                           "Local changes are queued and sync automatically when you're back online.", ""};
  struct Case {
    const char* name;
    SyncStatus status;
    bool userPaused;
    StatusLine line;
  };
  // A user pause shows Resume with a fixed message, while a pause that did not come from the user
  // shows Retry and echoes the status text. Syncing wins over a stale user-pause flag and shows a
  // spinner with no card.
  const Case cases[] = {
      {"no coordinator yet", SyncStatus::upToDate(), false,
       {"dot", "success", "Everything is up to date", "Not yet synced", std::nullopt}},
      {"synced 10 s ago", SyncStatus::upToDate(now - 10s), false,
       {"dot", "success", "Everything is up to date", "Updated just now", std::nullopt}},
      {"synced 2 min ago", SyncStatus::upToDate(now - 2min), false,
       {"dot", "success", "Everything is up to date", "Updated 2 min. ago", std::nullopt}},
      {"user pause", SyncStatus::paused("Paused"), true,
       {"dot", "textTertiary", "Sync paused", "Paused",
        StatusCard{"pause.fill", "Sync is paused", "New changes wait on this computer until you resume.", "Resume"}}},
      {"failure pause", SyncStatus::paused("Your session expired."), false,
       {"dot", "textTertiary", "Sync paused", "Your session expired.",
        StatusCard{"pause.fill", "Sync is paused", "Your session expired.", "Retry"}}},
      {"syncing", SyncStatus::syncing(), false, {"spinner", "textTertiary", "Syncing\u2026", "", std::nullopt}},
      {"syncing while the user pause flag is stale", SyncStatus::syncing(), true,
       {"spinner", "textTertiary", "Syncing\u2026", "", std::nullopt}},
      {"waiting", SyncStatus::waitingForConnection(), false,
       {"ring", "textTertiary", "Waiting for connection", "Waiting for network", offline}},
  };
  // SCOPED_TRACE names the failing case, because one EXPECT_EQ checks every row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusLine(c.status, c.userPaused, now), c.line);
  }
}

TEST(HomeStatusLine, JustNowTurnsRelativeAtTheNextTickWithoutAnyOtherChange) {
  // The preview is changed after HomeWorld is built, so the sync time can be taken from the
  // world's manual clock rather than the fixed instant above.
  auto preview = test::homePreview();
  HomeWorld world(preview);
  preview.status = SyncStatus::upToDate(world.clock->wallNow() - 10s);
  world.model->setPreview(preview);
  auto home = world.makeHome();
  // 10 s after the sync still counts as just now.
  EXPECT_EQ(home->statusDetail(), "Updated just now");
  world.clock->advance(25s);  // the ticks at 5 s ... 25 s: 35 s after the sync
  // 10 s + 25 s = 35 s, past the just-now range, so seconds are shown. The text changes only
  // because of the clock ticks, with no new status.
  EXPECT_EQ(home->statusDetail(), "Updated 35 sec. ago");
  world.clock->advance(25s);
  // 35 s + 25 s = 60 s gives the minutes form.
  EXPECT_EQ(home->statusDetail(), "Updated 1 min. ago");
}

// Two conflict rows share one record and item, so the list count must be 2 and both titles are
// built from one name containing straight quotes.
TEST(HomeStatusLine, CardFollowsTheUserPauseAndAConflictNameKeepsItsOwnQuotes) {
  auto preview = test::homePreview();
  preview.status = SyncStatus::paused("Paused");
  preview.isPaused = true;
  ConflictRecord record;
  record.domainId = "q1";
  SyncItem item;
  item.id = "i1";
  item.finderName = "He said \"hi\".txt";
  preview.conflictRows = {{record, item}, {record, item}};
  HomeWorld world(preview);
  auto home = world.makeHome();
  EXPECT_EQ(home->cardButton(), "Resume");
  EXPECT_EQ(home->cardMessage(), "New changes wait on this computer until you resume.");
  // Only the user-pause flag changes and the status stays paused("Paused"), so the card switches
  // from the Resume wording to Retry and shows the status text as its message.
  preview.isPaused = false;
  world.model->setPreview(preview);
  EXPECT_EQ(home->cardButton(), "Retry");
  EXPECT_EQ(home->cardMessage(), "Paused");

  ASSERT_EQ(world.model->conflictRowList()->count(), 2);
  // The name is wrapped in curly quotes, and its own straight quotes stay unescaped inside them.
  EXPECT_EQ(world.model->conflictRowList()->get(0).value("title").toString(),
            QString::fromUtf8("\u201CHe said \"hi\".txt\u201D changed in two places"));
  // A preview has no review page: the web app opens instead.
  world.model->reviewConflict(1);
  // The browser opener is reached asynchronously, so the test spins until it records a URL. The
  // expected URL is the preview's webBaseURL.
  ASSERT_TRUE(spinUntil([&] { return !world.opened.empty(); }));
  EXPECT_EQ(world.opened, std::vector<QUrl>{QUrl("https://orvane.example/")});
}

// "just now" covers a 10 s age and a future time, and 45 s shows seconds. A createdAt that does
// not parse, or is absent, drops the age and its separator entirely. The title counts files plus
// folders, so 2 + 1 gives "3 items".
TEST(HomeRowTexts, TitlesSubtitlesAndAges) {
  struct Case {
    const char* name;
    std::int64_t files, folders, downloads;
    std::optional<std::string> createdAt;
    std::string title, subtitle;
  };
  const Case cases[] = {
      {"one file, fractional seconds, 10 s", 1, 0, 1, "2026-07-01T11:59:50.250Z", "1 item", "1 download \u00B7 just now"},
      {"plain seconds, 45 s", 2, 1, 0, "2026-07-01T11:59:15Z", "3 items", "0 downloads \u00B7 45 sec. ago"},
      {"in the future", 0, 0, 5, "2026-07-01T12:05:00Z", "0 items", "5 downloads \u00B7 just now"},
      {"not a date", 1, 0, 2, "yesterday", "1 item", "2 downloads"},
      {"absent", 1, 0, 2, std::nullopt, "1 item", "2 downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel::itemCountText(c.files, c.folders), c.title);
    EXPECT_EQ(panel::transferSubtitle(c.downloads, c.createdAt, now), c.subtitle);
  }
}

// Each pass replaces the q1 history with n rows at 12:00, 12:01 and so on, and the list count must
// follow, including back down to 0.
TEST(HomeRecentTransfers, ListFollowsTheModelRowByRow) {
  HomeWorld world;
  for (const std::size_t n : {0u, 1u, 3u}) {
    SCOPED_TRACE(n);
    std::vector<TransferHistoryRow> rows;
    for (std::size_t i = 0; i < n; ++i)
      rows.push_back(historyRow("T" + std::to_string(i), 1, 0, 0, "2026-06-30T12:0" + std::to_string(i) + ":00Z"));
    world.listTransfers(rows);
    EXPECT_EQ(world.model->recentTransferList()->count(), int(n));
  }
  // One changed row is updated in place, not rebuilt.
  QSignalSpy reset(world.model->recentTransferList(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(world.model->recentTransferList(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(world.model->recentTransferList(), &QAbstractItemModel::dataChanged);
  // Same three ids as the last pass; only T2's download count changes from 0 to 4.
  world.listTransfers({historyRow("T0", 1, 0, 0, "2026-06-30T12:00:00Z"), historyRow("T1", 1, 0, 0, "2026-06-30T12:01:00Z"),
                       historyRow("T2", 1, 0, 4, "2026-06-30T12:02:00Z")});
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(removed.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);  // T2 is the newest, listed first
}

// The row stays while the expire request is refused, and leaves only after a call that succeeds.
TEST(HomeRecentTransfers, ExpiredRowLeavesOnlyWhenTheServiceAccepted) {
  HomeWorld world;
  world.listTransfers({historyRow("A", 1, 0, 0, "2026-06-30T12:02:00Z"), historyRow("B", 1, 0, 0, "2026-06-30T12:01:00Z")});
  auto home = world.makeHome();
  // A reload is finished first, so its answer cannot arrive later and overwrite the state the
  // expire steps check.
  ASSERT_TRUE(spinUntil([&] { return home->reload().isFinished(); }));

  home->askToExpire("A");
  EXPECT_EQ(home->confirmingExpireRowId(), "A");
  home->cancelExpire();
  // Cancelling clears the confirmation and makes no service call, so both rows remain.
  EXPECT_EQ(home->confirmingExpireRowId(), "");
  EXPECT_EQ(world.shownTransferIds(), (std::vector<std::string>{"A", "B"}));

  // Only the next expire call fails. The retry below uses the normal scripted answer.
  world.service->failNext(Op::expire, std::runtime_error("refused"));
  home->askToExpire("A");
  home->confirmExpire();
  EXPECT_EQ(home->confirmingExpireRowId(), "");  // the card goes at once
  ASSERT_TRUE(spinUntil([&] { return world.service->count(Op::expire) == 1; }));
  // Waiting for the call alone is not enough; settleWork also lets the failure's answer run on the
  // main thread before the list is checked.
  test::settleWork();
  EXPECT_EQ(world.shownTransferIds(), (std::vector<std::string>{"A", "B"}));

  home->askToExpire("A");
  home->confirmExpire();
  // Only the accepted expire removes A. B keeps its place.
  ASSERT_TRUE(spinUntil([&] { return world.shownTransferIds() == std::vector<std::string>{"B"}; }));
  EXPECT_EQ(world.service->calls(Op::expire).back().transferId, "A");
}

// The hide delay must be longer than 1 s, because B is still shown 1 s after its copy, and at most
// 1.4 s, because the toast is gone 1.4 s after that copy. Each copy also writes the row's download
// link to the clipboard.
TEST(HomeCopyToast, ALaterCopyMovesTheToastAndRestartsTheDelay) {
  HomeWorld world;
  world.listTransfers({historyRow("A"), historyRow("B", 1, 0, 0, "2026-06-30T11:00:00Z")});
  auto home = world.makeHome();
  home->copyLink("A");
  EXPECT_EQ(home->copiedRowId(), "A");
  world.clock->advance(1s);
  home->copyLink("B");
  EXPECT_EQ(home->copiedRowId(), "B");
  world.clock->advance(1s);  // 2 s after the first copy: its hide never ran
  EXPECT_EQ(home->copiedRowId(), "B");
  world.clock->advance(400ms);
  EXPECT_EQ(home->copiedRowId(), "");
  ASSERT_EQ(world.clipboard.size(), 2u);
  EXPECT_NE(world.clipboard[0].find("/download/A"), std::string::npos);
  EXPECT_NE(world.clipboard[1].find("/download/B"), std::string::npos);
}

TEST(HomeCopyToast, LeavingTheScreenWithinTheDelayCancelsTheHide) {
  HomeWorld world;
  world.listTransfers({historyRow("A")});
  auto home = world.makeHome();
  QSignalSpy copied(home.get(), &HomeViewModel::copiedRowIdChanged);
  home->copyLink("A");
  // Counting the pending timers before destroying the view model shows that destruction removes
  // the hide timer rather than leaving it to fire on a dead object.
  const std::size_t waiting = world.clock->pendingTimers();
  home.reset();
  EXPECT_LT(world.clock->pendingTimers(), waiting);
  // Advancing the clock after destruction would run a leftover hide on a freed view model.
  world.clock->advance(2s);  // nothing left to run
}

// The origin's right edge lines up with the button's right edge, and its bottom sits 6 above the
// button. For example, (290 + 24) − 50 = 264 and 100 − 6 − 20 = 74. A button that lies outside the
// 0 to 160 overlay height gives no origin.
TEST(HomeCopyToast, PlacementBesideTheCopiedRowsButton) {
  const QSizeF overlay(336, 160);
  const QSizeF toast(50, 20);
  struct Case {
    const char* name;
    QString copied;
    std::vector<CopyButtonAnchor> anchors;
    std::optional<QPointF> origin;
  };
  const Case cases[] = {
      {"visible: trailing edges line up, 6 above", "A", {{"A", QRectF(290, 100, 24, 24)}}, QPointF(264, 74)},
      {"wider than the button reaches to the leading side", "A", {{"A", QRectF(300, 40, 10, 10)}}, QPointF(260, 14)},
      {"the later of two anchors with one id", "A", {{"A", QRectF(0, 0, 24, 24)}, {"A", QRectF(290, 60, 24, 24)}},
       QPointF(264, 34)},
      {"scrolled out below", "A", {{"A", QRectF(290, 170, 24, 24)}}, std::nullopt},
      {"scrolled out above", "A", {{"A", QRectF(290, -30, 24, 24)}}, std::nullopt},
      {"id absent (card shown, row removed)", "A", {{"B", QRectF(290, 100, 24, 24)}}, std::nullopt},
      {"nothing copied", "", {{"A", QRectF(290, 100, 24, 24)}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toastOrigin(c.copied, c.anchors, overlay, toast), c.origin);
  }
}

// Drops that contain no local file leave the home screen and announce no change. A mixed drop
// stages only the local files, in drop order, and switches once to the staged screen.
TEST(HomeDrops, LocalFilesAreStagedInOrderAndTheStagedScreenShows) {
  HomeWorld world;
  const auto a = world.directory.path() / "a.txt";
  const auto b = world.directory.path() / "b.txt";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  auto home = world.makeHome();

  QSignalSpy screens(world.model.get(), &panel::PanelModel::screenChanged);
  home->handleDroppedURLs({});
  home->handleDroppedURLs({QUrl("https://example.com/x")});
  EXPECT_EQ(world.model->screen(), panel::PanelScreen::home);
  EXPECT_EQ(screens.count(), 0);

  // b is dropped before a, with a web URL between them that must be skipped, so the staged order b
  // then a proves that drop order is kept rather than sorted.
  home->handleDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(b.string())), QUrl("https://example.com/x"),
                           QUrl::fromLocalFile(QString::fromStdString(a.string()))});
  EXPECT_EQ(world.model->screen(), panel::PanelScreen::transferStaged);
  EXPECT_EQ(screens.count(), 1);
  // Staging happens asynchronously in the Transfer model, so the test waits for both items.
  ASSERT_TRUE(spinUntil([&] { return world.transfers->items().size() == 2; }));
  EXPECT_EQ(world.transfers->items()[0].name, "b.txt");
  EXPECT_EQ(world.transfers->items()[1].name, "a.txt");

  // Already on the staged screen: staged, and no change announced.
  home->handleDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(a.string()))});
  EXPECT_EQ(screens.count(), 1);
}

// Leaving the home screen cancels its reload: quivels not yet answered do not drop out of the list
// and the cancel is not logged as a failure.
TEST(HomeReload, LeavingTheScreenCancelsTheReloadAndKeepsTheList) {
  HomeWorld world;
  // The synced list is set after construction, which HomeWorld's lambdas pick up when called. A
  // refresh therefore asks for history for both q1 and q2, and the list shows A from q1 and B from
  // q2.
  world.synced = {"q1", "q2"};
  world.service->setHistory("q2", TransferHistoryPage{{historyRow("B", 1, 0, 0, "2026-06-30T11:00:00Z")}, 1});
  world.listTransfers({historyRow("A")});
  ASSERT_EQ(world.shownTransferIds(), (std::vector<std::string>{"A", "B"}));

  log::ScopedCapture capture;
  // Holding the history calls keeps both answers pending, so the view model can be destroyed while
  // its reload is still in flight.
  world.service->hold(Op::history);
  auto home = world.makeHome();
  const QFuture<void> reload = home->reload();
  // Two waiting calls means the reload has reached the service for each of the two synced quivels.
  ASSERT_TRUE(spinUntil([&] { return world.service->waiting(Op::history) == 2; }));
  home.reset();
  // The held answers are released only after destruction, so they arrive to a cancelled reload.
  world.service->release(Op::history);
  ASSERT_TRUE(spinUntil([&] { return reload.isFinished(); }));
  EXPECT_EQ(world.shownTransferIds(), (std::vector<std::string>{"A", "B"}));
  // A cancelled reload must not be logged as a failure, so no captured line may mention
  // recent-transfers.
  for (const auto& line : capture.sink().messages()) EXPECT_EQ(line.find("recent-transfers"), std::string::npos) << line;
}

}  // namespace
}  // namespace orvane::app::home
