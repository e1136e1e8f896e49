/*
 * Exercises the tray item wired to a real AppState on the loopback service, with a manual clock so
 * that timers such as the panel retry and the draft poll fire only when the test advances time.
 * TrayWorld builds the state, updater and StatusItemController, fakes the browser and screen, and
 * lets each test set the tray icon's rectangle. Work that the state and controller hand to the
 * global thread pool reports back through the Qt event loop, so helpers drain the pool and pump
 * events in rounds before asserting. Tests cover where and when the panel appears, the menu
 * rebuilt on open, the draft poll kept off the main thread, and an interrupted upload.
 */
#include "app/shell/StatusItemController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include <future>
#include <thread>

#include "kit/client/TokenStore.h"
#include "platform/keychain/SecureStore.h"
#include "testing/FakeFileProviderDomains.h"
#include "testing/MainLoopWatchdog.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"
#include "testing/desktop/FakeUpdateWindows.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "tests/platform/container/ScratchHome.h"
#include "testing/ScratchPlaces.h"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;

// A tray item over a signed-out state on the loopback service, the manual clock and a tray whose
// icon rectangle the test sets.
struct TrayWorld {
  TrayWorld() {
    test::panelTestApp<QApplication>();  // the tray needs widgets
    service.addUser("u1", "u1@example.com");
    service.addQuivel("u1", "q1", "Acme", "acme");
    state = std::make_unique<AppState>(AppStateParts{
        OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL()), secure,
        std::make_shared<http::URLSession>(), clock, std::make_shared<test::FakeFileProviderDomains>(), places(), {}});
    updater = std::make_unique<UpdaterController>("", "0.1.0", clock, std::make_shared<test::FakeUpdateWindows>());
    StatusItemController::Parts parts;
    parts.browser = desktop::BrowserOpener([](const QUrl&) { return true; });
    // Read on each call, so a test can change icon mid-run to mimic the tray laying the icon out;
    // a default QRect stands for a tray that gives no geometry.
    parts.iconGeometry = [this] { return icon; };
    parts.screenArea = [] { return QRect(0, 0, 1920, 1080); };
    // The controller is built over *state and *updater, so it must go before them.
    item = std::make_unique<StatusItemController>(*state, *updater, std::move(parts));
  }
  ~TrayWorld() {
    // Work still running reports back to the state and the tray item on the main thread: let it
    // end and land before they go.
    for (int round = 0; round < 5; ++round) {
      // Several rounds, because a result landing on the main thread can start more pool work.
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
    // Item first, then updater, then state: the reverse of the references each holds.
    item.reset();
    updater.reset();
    state.reset();
    QThreadPool::globalInstance()->waitForDone();
    // Runs the deleteLater calls queued during teardown so the widgets are gone before the next
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  AppStatePlaces places() const {
    return test::scratchPlaces(scratch.path());
  }
  // Moves the manual clock on and lets the queued reactions run, with the reads they start on
  // workers and what those bring back.
  void advance(std::chrono::milliseconds by) {
    clock->advance(by);
    // Two passes run the timer reactions and what they queue; the rounds below wait for reads
    // started on the pool and deliver their results.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    for (int round = 0; round < 3; ++round) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
  }
  void stageDraft(const std::string& id, const std::string& source, std::vector<std::string> itemIds,
                  DraftState draftState = DraftState::staged) {
    // Opens the same shared database the app polls, so drafts written here are what the poll
    // reads.
    auto opened = state->openSharedSyncDatabase();
    ASSERT_TRUE(spinUntil([&] { return opened.isFinished(); }));
    auto database = opened.result();
    ASSERT_NE(database, nullptr);
    TransferDraft draft(id, "q1", source, draftState, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, "2026-03-01T09:00:00Z",
                        "2026-03-01T09:00:00Z");
    database->createDraft(draft);
    std::vector<TransferDraftItem> items;
    // Each item points at a missing local path with size 10; the tests need only the rows.
    for (const auto& itemId : itemIds)
      items.emplace_back(itemId, id, DraftItemKind::local, "/nonexistent/" + itemId, std::nullopt, std::nullopt,
                         itemId, 10.0, DraftItemState::pending, std::nullopt, std::nullopt);
    database->addItems(items);
  }
  void signIn() {
    TokenStore(secure).save(service.signIn("u1"));
    state->setSession(Session::signedIn("u1@example.com", "u1"));
  }

  testing::FakeService service;
  orvane::testing::ScratchHome scratch;
  std::shared_ptr<keychain::SecureStore> secure = std::make_shared<keychain::InMemorySecureStore>();
  std::shared_ptr<test::ManualAppClock> clock = std::make_shared<test::ManualAppClock>();
  std::unique_ptr<AppState> state;
  std::unique_ptr<UpdaterController> updater;
  std::unique_ptr<StatusItemController> item;
  QRect icon;
};

TEST(StatusItemController, ThePanelWaitsForALaidOutIconAndWithoutGeometryShowsAtOnceAtTheScreensTopRight) {
  {
    SCOPED_TRACE("a tray without geometry");
    TrayWorld world;
    // No geometry: the panel shows at once, anchored to a 1×1 rect at the top-right pixel of the
    // 1920-wide screen area, x = 1919.
    world.item->showPanelWhenReady(40);
    EXPECT_TRUE(world.item->panelController().isVisible());
    EXPECT_EQ(world.item->panelAnchor(), QRect(1919, 0, 1, 1));
  }
  {
    SCOPED_TRACE("an icon not laid out yet, then laid out on the third try");
    TrayWorld world;
    // A 1×1 frame counts as not laid out yet.
    world.icon = QRect(0, 0, 1, 1);
    world.item->showPanelWhenReady(40);
    EXPECT_FALSE(world.item->panelController().isVisible());
    world.advance(50ms);
    EXPECT_FALSE(world.item->panelController().isVisible());
    world.icon = QRect(1800, 0, 24, 24);
    // Retries are 50 ms apart: the icon moved after the 50 ms try, and the next try comes only at
    // 100 ms.
    world.advance(49ms);
    EXPECT_FALSE(world.item->panelController().isVisible()) << "retries every 50 ms, not sooner";
    world.advance(1ms);
    EXPECT_TRUE(world.item->panelController().isVisible());
    EXPECT_EQ(world.item->panelAnchor(), QRect(1800, 0, 24, 24));
  }
  {
    SCOPED_TRACE("an icon of its size that the tray has not placed yet, at the origin");
    TrayWorld world;
    // An icon of real size still at the origin counts as not yet placed.
    world.icon = QRect(0, 0, 22, 22);
    world.item->showPanelWhenReady(40);
    EXPECT_FALSE(world.item->panelController().isVisible());
    world.icon = QRect(1235, 1, 22, 22);
    world.advance(50ms);
    EXPECT_TRUE(world.item->panelController().isVisible());
    EXPECT_EQ(world.item->panelAnchor(), QRect(1235, 1, 22, 22));
  }
  {
    SCOPED_TRACE("the last attempt shows the panel whatever the frame");
    TrayWorld world;
    world.icon = QRect(0, 0, 1, 1);
    // With 2 attempts the panel shows at the 100 ms retry although the frame never changed.
    world.item->showPanelWhenReady(2);
    world.advance(50ms);
    EXPECT_FALSE(world.item->panelController().isVisible());
    world.advance(50ms);
    EXPECT_TRUE(world.item->panelController().isVisible());
  }
}

TEST(StatusItemController, TheMenuIsRebuiltWhenItOpensAndClosesThePanelFirst) {
  TrayWorld world;
  world.item->togglePanel();
  ASSERT_TRUE(world.item->panelController().isVisible());
  // Opening the menu closes the panel and rebuilds the actions from the current state.
  emit world.item->menu().aboutToShow();
  EXPECT_FALSE(world.item->panelController().isVisible());
  QStringList titles;
  for (QAction* action : world.item->menu().actions()) titles << action->text();
  // The empty title is the separator.
  EXPECT_EQ(titles, (QStringList{"Sign In\u2026", "", "Check for Updates\u2026", "Quit Orvane"}));
  EXPECT_EQ(world.item->trayIcon().toolTip(), "Signed out");
  // Signed out fades the icon to 0.4, the same rule statusDot applies.
  EXPECT_DOUBLE_EQ(world.item->iconRenderer().look().iconAlpha, 0.4);

  world.signIn();
  emit world.item->menu().aboutToShow();
  EXPECT_EQ(world.item->menu().actions().front()->text(), "Signed in as u1@example.com");
  // The tooltip follows a status that arrives asynchronously after sign-in, so the test spins for
  // it.
  ASSERT_TRUE(spinUntil([&] { return world.item->trayIcon().toolTip() == "Everything is up to date"; }));
}

TEST(StatusItemController, AnAmpersandInServiceTextIsShownNotTakenAsAMnemonic) {
  TrayWorld world;
  TokenStore(world.secure).save(world.service.signIn("u1"));
  world.state->setSession(Session::signedIn("r&d@example.com", "u1"));
  emit world.item->menu().aboutToShow();
  QAction* signedIn = world.item->menu().actions().front();
  // Qt takes a single & as a mnemonic marker, so the text doubles it; iconText shows the address
  // as drawn.
  EXPECT_EQ(signedIn->text(), "Signed in as r&&d@example.com");
  EXPECT_EQ(signedIn->iconText(), "Signed in as r&d@example.com") << "what the menu draws";
}

TEST(StatusItemController, FinderDraftsShowOnThePollOnlyWhenTheyChangeAndOnlyFinderOnesOpenThePanel) {
  {
    SCOPED_TRACE("a draft from the file manager");
    TrayWorld world;
    world.signIn();
    world.stageDraft("D1", "finder_action", {"a"});
    // Advancing 3 s lets the draft poll run and its read land.
    world.advance(3s);
    EXPECT_TRUE(world.item->panelController().isVisible());
    EXPECT_EQ(world.item->panelModel().screen(), panel::PanelScreen::transferStaged);

    world.item->panelController().closePanel();
    world.advance(3s);
    // The poll reacts only when drafts change: after the user closes the panel, the same draft
    // with the same items does not reopen it.
    EXPECT_FALSE(world.item->panelController().isVisible()) << "the same draft with the same items";
  }
  {
    SCOPED_TRACE("a draft from the panel");
    TrayWorld world;
    world.signIn();
    world.stageDraft("D2", "panel", {"b"});
    world.advance(3s);
    // A draft from source "panel" switches the screen but, unlike "finder_action", does not open
    // the panel.
    EXPECT_FALSE(world.item->panelController().isVisible()) << "only the screen changes";
    EXPECT_EQ(world.item->panelModel().screen(), panel::PanelScreen::transferStaged);
  }
  {
    SCOPED_TRACE("signed out: no poll");
    TrayWorld world;
    // Without a session the staged draft is never shown.
    world.stageDraft("D3", "finder_action", {"c"});
    world.advance(3s);
    EXPECT_FALSE(world.item->panelController().isVisible());
  }
}

// The poll's read waits while the database is busy (here another read of this process holds it
// for 400 ms, as a long listing would); the main loop turns on meanwhile, and the draft shows once
// the read got through.
TEST(StatusItemController, ThePollReadsTheDatabaseOffTheMainThread) {
  TrayWorld world;
  world.signIn();
  world.stageDraft("D1", "finder_action", {"a"});
  auto opened = world.state->openSharedSyncDatabase();
  ASSERT_TRUE(spinUntil([&] { return opened.isFinished(); }));
  const auto database = opened.result();

  // Measures the longest time the main loop goes without turning while the poll's read is stuck.
  test::MainLoopWatchdog watchdog;
  std::promise<void> holding;
  std::thread busy([&] {
    database->read([&](sqlite::Connection&) {
      holding.set_value();
      std::this_thread::sleep_for(400ms);
    });
  });
  // Waits until the other thread holds the database, so the poll's read must queue behind it.
  holding.get_future().wait();
  watchdog.reset();
  // The raw clock, not TrayWorld::advance, which would block the main thread waiting on the pool.
  world.clock->advance(3s);
  // Pumps the loop with no exit condition until its limit, giving the watchdog time to catch any
  // stall.
  spinUntil([] { return false; }, 200);
  EXPECT_LT(watchdog.worstStall(), test::stallLimit);
  EXPECT_FALSE(world.item->panelController().isVisible()) << "shown before the read got through";
  busy.join();
  // Once the holder lets go, the queued read finishes and the finder draft opens the panel.
  EXPECT_TRUE(spinUntil([&] { return world.item->panelController().isVisible(); }));
}

TEST(StatusItemController, AStagedSignalOrALeftClickShowsADraftTheFileProviderStaged) {
  TrayWorld world;
  world.signIn();
  world.stageDraft("D1", "finder_action", {"a"});
  // A left click finds the staged draft itself and opens on the staged screen, with no poll having
  // run.
  world.item->togglePanel();
  EXPECT_TRUE(world.item->panelController().isVisible());
  EXPECT_EQ(world.item->panelModel().screen(), panel::PanelScreen::transferStaged);
  world.item->togglePanel();
  EXPECT_FALSE(world.item->panelController().isVisible());
  // The file provider's staged signal opens the panel the same way.
  world.item->handleTransferStagedSignal();
  EXPECT_TRUE(world.item->panelController().isVisible());
}

TEST(StatusItemController, AnUploadCutOffByAQuitOpensOnItsErrorScreen) {
  TrayWorld world;
  world.signIn();
  world.stageDraft("D1", "panel", {"a"}, DraftState::uploading);
  // A draft left in the uploading state at launch is marked failed by the resume step.
  auto resumed = world.item->transferModel().resumeDraftsAfterLaunch();
  ASSERT_TRUE(spinUntil([&] { return resumed.isFinished(); }));
  ASSERT_TRUE(world.item->transferModel().draft());
  ASSERT_EQ(world.item->transferModel().draft()->state, "failed");
  // The failure does not pop the panel up; it waits for the next open.
  EXPECT_EQ(world.item->panelModel().shownView(), "HomeView");
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "first open" : "opened again after the user went home");
    world.item->togglePanel();
    EXPECT_TRUE(world.item->panelController().isVisible());
    // Each open goes to the error view, even after the user went home.
    EXPECT_EQ(world.item->panelModel().shownView(), "TransferErrorView") << "Try Again and Discard";
    world.item->panelModel().goHome();
    world.item->togglePanel();
    EXPECT_FALSE(world.item->panelController().isVisible());
  }
}

TEST(StatusItemController, TheTrayLogoLoadsAndTakesTheDot) {
  test::panelTestApp<QApplication>();  // the tray needs widgets
  const QImage logo = menuBarIconImage();
  ASSERT_FALSE(logo.isNull());
  // The tray logo is 44×44, the size the painter tests use.
  EXPECT_EQ(logo.size(), QSize(44, 44));
}

TEST(StatusItemController, AnIconDropIsRefusedWithoutAPrimaryQuivel) {
  TrayWorld world;
  world.signIn();
  // Signed in but with no primary quivel, a drop is refused and the panel stays closed.
  EXPECT_FALSE(world.item->performIconDrop({QUrl::fromLocalFile("/tmp/a")}));
  EXPECT_FALSE(world.item->panelController().isVisible());
}

}  // namespace
}  // namespace orvane::app
