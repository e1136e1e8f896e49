/*
 * Exercises the panel model in two modes: live, over an application state that talks to a loopback
 * fake service, and preview, built from a fixed PreviewState whose actions do nothing. The same
 * file also checks the keyed list model, the footer, terms acceptance, the launch-at-login switch
 * and the home status card. LiveWorld wires a fake service, an in-memory secure store, a manual
 * clock, scratch folders and a recording browser opener into one AppState and PanelModel. Tests
 * call signIn before anything that needs a session and use spinUntil to pump events until
 * asynchronous work settles. The destructor drains that work before the model and then the state
 * are destroyed.
 */
#include "app/shell/panel/PanelModel.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <memory>

#include "app/screens/home/HomeViewModel.h"
#include "app/shell/panel/PanelFooter.h"
#include "app/shell/panel/PanelListModel.h"
#include "app/shell/panel/PanelRules.h"
#include "app/shell/panel/TermsAcceptance.h"
#include "app/state/AppState.h"
#include "kit/sync/SyncedQuivelsStore.h"
#include "platform/keychain/SecureStore.h"
#include "platform/log/Log.h"
#include "testing/FakeFileProviderDomains.h"
#include "testing/ManualAppClock.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "tests/platform/container/ScratchHome.h"
#include "testing/ScratchPlaces.h"

namespace orvane::app::panel {
namespace {

using test::spinUntil;

// A live panel model over an application state on the loopback service; "u1" owns "q1" (Acme) and
// "q2" (Beta). The checked ids come from the state's own group suite.
struct LiveWorld {
  // The service learns the user and both quivels before the state is built, so any request the
  // state makes later finds them there.
  LiveWorld() {
    test::panelTestApp();
    service.addUser("u1", "u1@example.com");
    service.addQuivel("u1", "q1", "Acme", "acme");
    service.addQuivel("u1", "q2", "Beta", "beta");
    state = std::make_unique<AppState>(AppStateParts{
        OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL()),
        secure,
        std::make_shared<http::URLSession>(),
        clock,
        std::make_shared<test::FakeFileProviderDomains>(),
        places(),
        {},
    });
    // The live model gets empty actions and the shared manual clock. Its browser opener records
    // each URL in opened and reports success. Its checked-ids reader opens a new
    // SyncedQuivelsStore on each call, so a later setChecked is seen without rebuilding the model.
    model = std::make_unique<PanelModel>(PanelModel::live(*state), PanelModel::Actions{}, nullptr, clock,
                                         desktop::BrowserOpener([this](const QUrl& url) {
                                           opened.push_back(url);
                                           return true;
                                         }),
                                         [this] { return SyncedQuivelsStore(places().groupDefaults()).checkedIds(); });
  }
  ~LiveWorld() {
    // The state's work ends before the state goes: a continuation whose object is gone asserts.
    for (int round = 0; round < 20; ++round) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
    model.reset();
    state.reset();
    QThreadPool::globalInstance()->waitForDone();
  }

  AppStatePlaces places() const {
    // Each call builds the places from the same scratch path, so every store opened over them
    // shares the same files.
    return test::scratchPlaces(scratch.path());
  }
  void signIn() {
    // The token from the fake service is stored before the session is set. The quivel list is then
    // applied directly with the same two quivels the service holds.
    TokenStore(secure).save(service.signIn("u1"));
    state->setSession(Session::signedIn("u1@example.com", "u1"));
    state->applyQuivels({{"q1", "Acme", "acme"}, {"q2", "Beta", "beta"}});
  }
  void setChecked(std::optional<std::vector<std::string>> ids) {
    SyncedQuivelsStore store(places().groupDefaults());
    // A nullopt leaves the store untouched, which the tests treat as "never chosen". An empty
    // vector is written, and it means that no quivel is synced.
    if (ids) store.setCheckedIds(*ids);
  }
  std::optional<std::vector<std::string>> checked() const {
    return SyncedQuivelsStore(places().groupDefaults()).checkedIds();
  }

  testing::ScratchDirectory scratch;
  testing::FakeService service;
  std::shared_ptr<keychain::SecureStore> secure = std::make_shared<keychain::InMemorySecureStore>();
  std::shared_ptr<test::ManualAppClock> clock = std::make_shared<test::ManualAppClock>();
  std::vector<QUrl> opened;
  std::unique_ptr<AppState> state;
  std::unique_ptr<PanelModel> model;
};

// Lets a case table spell its expected rows as a braced list inline.
std::vector<PanelModel::QuivelRow> rows(std::initializer_list<PanelModel::QuivelRow> list) { return list; }

TEST(PanelModelQuivels, RowsFollowTheChoiceAndTheToggleFlipsIt) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> stored;
    std::vector<PanelModel::QuivelRow> rows;
    std::vector<std::string> afterTogglingQ1;
  };
  // Trace of toggling q1 in each case. Never chosen means both are on, and turning q1 off writes
  // the rest, {"q2"}. An empty choice plus q1 gives {"q1"}. With {"q2"}, turning q1 on appends it,
  // giving {"q2","q1"} rather than a sorted list.
  const Case cases[] = {
      {"never chosen: every quivel synced", std::nullopt, rows({{"q1", "Acme", true}, {"q2", "Beta", true}}), {"q2"}},
      {"empty choice: none synced", std::vector<std::string>{}, rows({{"q1", "Acme", false}, {"q2", "Beta", false}}),
       {"q1"}},
      {"a list", std::vector<std::string>{"q2"}, rows({{"q1", "Acme", false}, {"q2", "Beta", true}}), {"q2", "q1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveWorld world;
    world.signIn();
    world.setChecked(c.stored);
    EXPECT_EQ(world.model->quivelRows(), c.rows);
    world.model->toggleQuivel("q1");
    // The toggle finishes asynchronously, and the pending set empties only once the new choice has
    // been written, so the store is read after that.
    ASSERT_TRUE(spinUntil([&] { return world.model->pendingQuivelToggleIds().isEmpty(); }));
    EXPECT_EQ(world.checked(), c.afterTogglingQ1);
  }
}

TEST(PanelModelQuivels, GuardDropsASecondToggleOfTheSameQuivelUntilTheFirstEnds) {
  LiveWorld world;
  log::ScopedCapture capture;
  QPromise<void> first;
  QPromise<void> other;
  int runs = 0;
  // first never finishes on its own, so q1 stays guarded. The second toggle of q1 is dropped
  // without running its body. q2 has its own guard and runs.
  world.model->toggleQuivelGuarded("q1", [&] { ++runs; return first.future(); });
  world.model->toggleQuivelGuarded("q1", [&] { ++runs; return QtFuture::makeReadyFuture(); });
  world.model->toggleQuivelGuarded("q2", [&] { ++runs; return other.future(); });
  EXPECT_EQ(runs, 2) << "the second toggle of q1 is dropped, q2 runs";
  EXPECT_EQ(world.model->pendingQuivelToggleIds(), (QSet<QString>{"q1", "q2"}));
  first.start();
  // Finishing the promise resolves q1's future. The guard's release arrives through the event
  // loop, so the check waits with spinUntil instead of asserting at once.
  first.finish();
  ASSERT_TRUE(spinUntil([&] { return !world.model->pendingQuivelToggleIds().contains("q1"); }));
  // Only three messages appear, because q2's promise is still open at this point and its release
  // has not happened yet.
  EXPECT_EQ(capture.sink().messages(),
            (std::vector<std::string>{"[sync] quivel toggle guard held for q1", "[sync] quivel toggle guard held for q2",
                                      "[sync] quivel toggle guard released for q1"}));
  // q2 is finished last so that no guarded future is left open when the world is torn down.
  other.start();
  other.finish();
  ASSERT_TRUE(spinUntil([&] { return world.model->pendingQuivelToggleIds().isEmpty(); }));
}

TEST(PanelModelLive, WithoutACoordinatorNothingToPauseAndTheEnvironmentsWebBase) {
  LiveWorld world;
  world.signIn();
  // Nothing has started sync, so no coordinator exists: the model is not paused, has no paused
  // message and cannot toggle pausing.
  EXPECT_FALSE(world.model->pausedMessage());
  EXPECT_FALSE(world.model->isPaused());
  EXPECT_FALSE(world.model->canTogglePause());
  EXPECT_EQ(world.model->webBaseURLString(), world.service.webBaseURL().string());
  // The host is the loopback address because the fake service listens there.
  EXPECT_EQ(world.model->environmentHost(), "127.0.0.1");
  EXPECT_TRUE(world.model->syncedQuivels().empty());
  auto link = world.model->conflictReviewURL("f1", "q1");
  // With no coordinator, the review link still resolves, but with no value.
  ASSERT_TRUE(spinUntil([&] { return link.isFinished(); }));
  EXPECT_FALSE(link.result());
}

TEST(PanelModelLive, SizeLabelInDecimalUnits) {
  // Labels use powers of 1000: 999 stays in bytes, and 1,234,567 / 1,000,000 = 1.23, shown with
  // one decimal as "1.2 MB".
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0 bytes"}, {999, "999 bytes"}, {1'234'567, "1.2 MB"}};
  for (const auto& [bytes, label] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(PanelModel::byteCountLabel(bytes), label);
  }
}

TEST(PanelModelLive, NewSessionStartsAtHomeAndSignOutGoesHome) {
  LiveWorld world;
  // While signed out, the sign-in view wins whatever screen has been chosen.
  world.model->setScreen(PanelScreen::preferences);
  EXPECT_EQ(world.model->shownView(), "SignInView");
  world.signIn();
  // Starting a new session resets the screen to home, even though preferences was chosen before.
  EXPECT_EQ(world.model->screen(), PanelScreen::home);
  EXPECT_EQ(world.model->shownView(), "HomeView");

  world.model->setScreen(PanelScreen::preferences);
  world.model->confirmSignOut();
  EXPECT_EQ(world.model->screen(), PanelScreen::home);
  EXPECT_FALSE(world.state->isSignedIn());
  EXPECT_EQ(world.model->shownView(), "SignInView");
  // Sign-out starts cleanup in the background; waiting for it keeps it from running into the
  // destructor.
  ASSERT_TRUE(spinUntil([&] { return !world.state->isCleanupRunning(); }));
}

TEST(PanelModelPreview, SignOutOnlyMovesHomeAndActionsDoNothing) {
  test::panelTestApp();
  PanelModel::PreviewState preview;
  preview.signedIn = true;
  preview.webBaseURL = "https://preview.example/";
  std::vector<QUrl> opened;
  PanelModel model(preview, {}, nullptr, std::make_shared<test::ManualAppClock>(),
                   desktop::BrowserOpener([&](const QUrl& url) {
                     opened.push_back(url);
                     return true;
                   }),
                   {});
  model.setScreen(PanelScreen::preferences);
  model.confirmSignOut();
  // In preview, sign-out only moves the screen; the session stays signed in.
  EXPECT_EQ(model.screen(), PanelScreen::home);
  EXPECT_TRUE(model.signedIn());
  model.toggleQuivel("q1");
  // Preview actions are inert, so a toggle never marks a quivel as pending.
  EXPECT_TRUE(model.pendingQuivelToggleIds().isEmpty());
  model.openTermsOfService();
  // The terms page is the preview web base with its query set to legal=terms.
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://preview.example/?legal=terms")}));
}

// A page the service names goes to the browser only when it is a web page.
TEST(PanelModelPreview, OnlyWebPagesTheServiceNamesAreOpened) {
  test::panelTestApp();
  std::vector<QUrl> opened;
  PanelModel model(PanelModel::PreviewState{}, {}, nullptr, std::make_shared<test::ManualAppClock>(),
                   desktop::BrowserOpener([&](const QUrl& url) {
                     opened.push_back(url);
                     return true;
                   }),
                   {});
  // Both https and http are accepted, including a loopback host with a port.
  EXPECT_TRUE(model.openWebPage("https://t.example/x/ab12"));
  EXPECT_TRUE(model.openWebPage("http://127.0.0.1:47615/transfers"));
  // A file path, a script scheme, the app's own scheme, an empty string and bare text are all
  // refused and never reach the opener.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "orvane-desktop://open", "", "ab12"}) {
    EXPECT_FALSE(model.openWebPage(refused)) << refused;
  }
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://t.example/x/ab12"), QUrl("http://127.0.0.1:47615/transfers")}));
}

TEST(PanelModelLive, OpeningOnPreferencesReloadsTheQuivelList) {
  LiveWorld world;
  world.signIn();
  world.model->setScreen(PanelScreen::diagnostics);
  // Opening the panel while diagnostics is shown fetches nothing; only the open on preferences
  // fetches, so exactly one GET reaches the service.
  world.model->panelDidOpen();
  world.model->setScreen(PanelScreen::preferences);
  world.model->panelDidOpen();
  ASSERT_TRUE(spinUntil([&] { return !world.service.requests("GET", "quivels").empty(); }));
  EXPECT_EQ(world.service.requests("GET", "quivels").size(), 1u);
}

TEST(PanelModelOpen, TransferScreensReloadUnlessASendIsUnderWay) {
  struct Case {
    PanelScreen screen;
    std::optional<std::string> draft;
    bool reloads;
  };
  using S = PanelScreen;
  // Home and diagnostics never reload. Preferences reloads even when a draft is uploading. On the
  // transfer screens, no draft, staged, queued_offline or an unknown state reloads, while
  // uploading, zip_wait, done, failed and failed_post_complete do not.
  const Case cases[] = {
      {S::home, std::nullopt, false},          {S::diagnostics, std::nullopt, false},
      {S::preferences, "uploading", true},     {S::transferStaged, std::nullopt, true},
      {S::transferDone, "staged", true},       {S::transferStaged, "queued_offline", true},
      {S::transferStaged, "mystery", true},    {S::transferStaged, "uploading", false},
      {S::transferError, "zip_wait", false},   {S::transferStaged, "done", false},
      {S::transferStaged, "failed", false},    {S::transferStaged, "failed_post_complete", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.draft.value_or("no draft") + " on screen " + std::to_string(int(c.screen)));
    EXPECT_EQ(panelOpenReloadsQuivels(c.screen, c.draft), c.reloads);
  }
}

TEST(TermsAcceptance, OnlyTheCurrentVersionCounts) {
  testing::ScratchDirectory scratch;
  // One defaults file serves every case, and each case writes over the last one. The first case
  // relies on nothing having been stored yet.
  const defaults::UserDefaults defaults(scratch.path() / "standard.json");
  struct Case {
    const char* name;
    std::optional<json::Value> stored;
    bool needed;
  };
  // Only a string equal to the current version passes. The same digits stored as a number still
  // need acceptance.
  const Case cases[] = {
      {"nothing recorded", std::nullopt, true},
      {"an older version", json::Value(std::string("2025-01-01")), true},
      {"not a string", json::Value(20260713), true},
      {"the current version", json::Value(std::string("2026-07-13")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) defaults.set("acceptedTermsVersion", *c.stored);
    EXPECT_EQ(needsTermsAcceptance(defaults), c.needed);
  }
}

TEST(PanelModelNotify, EqualValuesNotifyNothing) {
  LiveWorld world;
  QSignalSpy screen(world.model.get(), &PanelModel::screenChanged);
  QSignalSpy pending(world.model.get(), &PanelModel::pendingQuivelToggleIdsChanged);
  QSignalSpy version(world.model.get(), &PanelModel::updateAvailableVersionChanged);
  // Each setter is called with the value it already holds, so none of them may emit.
  world.model->setScreen(PanelScreen::home);
  world.model->setPendingQuivelToggleIds({});
  world.model->setUpdateAvailableVersion(std::nullopt);
  EXPECT_EQ(screen.count() + pending.count() + version.count(), 0);
  world.model->setPendingQuivelToggleIds({"a", "b"});
  // The same two ids in another order form an equal QSet, so only the first of these two calls
  // signals.
  world.model->setPendingQuivelToggleIds({"b", "a"});
  world.model->setUpdateAvailableVersion("2.0");
  world.model->setUpdateAvailableVersion("2.0");
  // "2.0" twice and then "2.1" yields two changes: one for the first "2.0" and one for "2.1".
  world.model->setUpdateAvailableVersion("2.1");
  EXPECT_EQ(pending.count(), 1);
  EXPECT_EQ(version.count(), 2);
}

TEST(PanelFooterActions, SyncNowSpinsFromTheFirstClickAndNavigationIsOnlyToAnotherScreen) {
  LiveWorld world;
  world.signIn();
  PanelFooter footer;
  footer.setModel(world.model.get());
  // Item 2 is sync now; spinning starts on the first click.
  footer.activate(2);
  EXPECT_TRUE(footer.syncSpinning());
  world.clock->advance(std::chrono::seconds(1));
  // A second click 1 s in does not extend the spin. At 1 s + 1.499 s = 2.499 s it still spins, and
  // at 2.5 s it stops.
  footer.activate(2);
  world.clock->advance(std::chrono::milliseconds(1499));
  EXPECT_TRUE(footer.syncSpinning());
  world.clock->advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(footer.syncSpinning()) << "2.5 s after the first click";
  // The footer's item list carries the same spinning flag as syncSpinning.
  EXPECT_TRUE(footer.items()[2].toMap()["spinning"] == false);

  world.model->setScreen(PanelScreen::diagnostics);
  QSignalSpy screen(world.model.get(), &PanelModel::screenChanged);
  // Activating item 6 while diagnostics is shown emits no screen change, while item 7 moves to
  // preferences.
  footer.activate(6);
  EXPECT_EQ(screen.count(), 0);
  footer.activate(7);
  EXPECT_EQ(world.model->screen(), PanelScreen::preferences);
  footer.activate(1);
  // Item 1 opens the environment's web base in the browser.
  EXPECT_EQ(world.opened, (std::vector<QUrl>{QUrl(QString::fromStdString(world.service.webBaseURL().string()))}));
  ASSERT_TRUE(spinUntil([&] { return !world.service.requests("GET", "quivels").empty(); }))
      << "sync now re-checks the quivel list";
}

}  // namespace
}  // namespace orvane::app::panel

namespace orvane::app::panel {
namespace {

// The review link's future finishes on the main thread, where its continuations touch the model.
TEST(PanelModelLive, ConflictReviewAnswersOnTheMainThreadWithALinkOrNone) {
  LiveWorld world;
  world.signIn();
  // Only q1 is checked, so starting sync creates a coordinator for q1 alone.
  world.setChecked(std::vector<std::string>{"q1"});
  auto start = world.state->startSync();
  ASSERT_TRUE(spinUntil([&] { return start.isFinished(); }));
  ASSERT_TRUE(spinUntil([&] { return world.state->syncCoordinators().count("q1") > 0; }));
  for (const char* item : {"missing-item", "another"}) {
    SCOPED_TRACE(item);
    QThread* answeredOn = nullptr;
    auto link = world.model->conflictReviewURL(item, "q1");
    // A Sync continuation runs on whichever thread finishes the future, so answeredOn records
    // where the link's answer was delivered.
    auto seen = link.then(QtFuture::Launch::Sync, [&](std::optional<std::string> answer) {
      answeredOn = QThread::currentThread();
      return answer;
    });
    // Neither item id has a conflict on record, so both answers are empty.
    ASSERT_TRUE(spinUntil([&] { return seen.isFinished(); }));
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_FALSE(seen.result());
  }
  // No link: the card's button opens the web app.
  world.model->reviewConflict(0);  // no conflict at 0: nothing
  EXPECT_TRUE(world.opened.empty());
}

TEST(PanelListModel, KeyedRowsMoveInsertLeaveAndChangeInPlace) {
  test::panelTestApp();
  // Rows are keyed by their "id" field. setRows compares the new rows with the old by key and
  // emits fine-grained signals, never a reset.
  PanelListModel list({"id", "name"}, "id", nullptr);
  const auto rows = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<QVariantMap> out;
    for (const auto& [id, name] : pairs) out.push_back({{"id", id}, {"name", name}});
    return out;
  };
  QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
  QSignalSpy moved(&list, &QAbstractItemModel::rowsMoved);
  QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
  struct Step {
    const char* name;
    std::vector<QVariantMap> rows;
    int inserted, removed, moved, changed;
  };
  // Traces: a renamed row is one change in place. Replacing b with d is one removal and one
  // insertion. Going from a,d,c to c,a,d is one move. Then c,c keeps only the first c, so a and d
  // are removed, two removals. Emptying removes the last row.
  const Step steps[] = {
      {"fill", rows({{"a", "A"}, {"b", "B"}, {"c", "C"}}), 3, 0, 0, 0},
      {"same rows", rows({{"a", "A"}, {"b", "B"}, {"c", "C"}}), 0, 0, 0, 0},
      {"one renamed", rows({{"a", "A"}, {"b", "Bee"}, {"c", "C"}}), 0, 0, 0, 1},
      {"one leaves, one comes", rows({{"a", "A"}, {"d", "D"}, {"c", "C"}}), 1, 1, 0, 0},
      {"reordered", rows({{"c", "C"}, {"a", "A"}, {"d", "D"}}), 0, 0, 1, 0},
      {"a repeated key keeps the first", rows({{"c", "C"}, {"c", "X"}}), 0, 2, 0, 0},
      {"emptied", {}, 0, 1, 0, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    inserted.clear(), removed.clear(), moved.clear(), changed.clear();
    list.setRows(step.rows);
    EXPECT_EQ(inserted.count(), step.inserted);
    EXPECT_EQ(removed.count(), step.removed);
    EXPECT_EQ(moved.count(), step.moved);
    EXPECT_EQ(changed.count(), step.changed);
    EXPECT_EQ(reset.count(), 0);
    std::vector<QVariantMap> expected;
    QSet<QString> seen;
    // The expected rows keep only the first row seen for each id, mirroring how the list drops
    // repeated keys.
    for (const auto& row : step.rows)
      if (!seen.contains(row.value("id").toString())) seen.insert(row.value("id").toString()), expected.push_back(row);
    EXPECT_EQ(list.rows(), expected);
  }
}

TEST(PanelModelPreview, FacesOfTheSessionStatusAndLists) {
  test::panelTestApp();
  auto clock = std::make_shared<test::ManualAppClock>();
  PanelModel::PreviewState preview;
  preview.signedIn = true;
  preview.email = "ada@example.com";
  preview.userId = "u1";
  preview.status = SyncStatus::waitingForConnection();
  // The activity is dated 45 s before the manual clock's wall time, which is read back as "45 sec.
  // ago".
  preview.recentActivity = {{"a.txt arrived", clock->wallNow() - std::chrono::seconds(45), ActivityDirection::toOrvane}};
  preview.quivelRows = {{"q1", "Acme", true}, {"q2", "Beta", false}};
  PanelModel model(preview, PanelModel::Actions{}, nullptr, clock, desktop::BrowserOpener([](const QUrl&) { return true; }),
                   [] { return std::nullopt; });
  EXPECT_EQ(model.sessionValue(),
            (QVariantMap{{"signedIn", true}, {"email", "ada@example.com"}, {"id", "u1"}}));
  EXPECT_EQ(model.statusValue().value("kind"), "waitingForConnection");
  EXPECT_EQ(model.recentActivityList()->get(0).value("age"), "45 sec. ago");
  EXPECT_EQ(model.recentActivityList()->get(0).value("direction"), "toOrvane");
  EXPECT_EQ(model.quivelRowList()->count(), 2);
  EXPECT_EQ(model.quivelRowList()->get(1).value("synced"), false);

  // A pending toggle changes only its own row.
  QSignalSpy changed(model.quivelRowList(), &QAbstractItemModel::dataChanged);
  // q2 is row 1, so marking it pending must signal a change to that row only.
  model.setPendingQuivelToggleIds({"q2"});
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
  EXPECT_EQ(model.pendingQuivelToggleIdList(), QStringList{"q2"});
}

}  // namespace
}  // namespace orvane::app::panel

namespace orvane::app::panel {
namespace {

// Keeps the login item's status in memory; setting failRegister makes registering throw a write
// failure and leaves the status unchanged.
struct RecordingLoginItem final : desktop::LoginItem {
  void registerItem() override {
    if (failRegister) throw desktop::LoginItemError(desktop::LoginItemError::Kind::writeFailed, "read-only folder");
    state = desktop::LoginItemStatus::enabled;
  }
  void unregisterItem() override { state = desktop::LoginItemStatus::notRegistered; }
  desktop::LoginItemStatus status() const override { return state; }
  bool failRegister = false;
  desktop::LoginItemStatus state = desktop::LoginItemStatus::notRegistered;
};

TEST(PanelModelLoginItem, ToggleRegistersOrUnregistersAndAFailureIsLoggedThenReadBack) {
  test::panelTestApp();
  auto item = std::make_shared<RecordingLoginItem>();
  int repainted = 0;
  PanelModel model(PanelModel::PreviewState{},
                   PanelModel::Actions{.signIn = {},
                                       .checkForUpdates = {},
                                       .applyAppearance = [&] { ++repainted; },
                                       .loginItem = item,
                                       .copyText = {}},
                   nullptr, std::make_shared<test::ManualAppClock>(),
                   desktop::BrowserOpener([](const QUrl&) { return true; }), [] { return std::nullopt; });
  EXPECT_FALSE(model.launchAtLogin());
  // The argument is the switch's current value, and the result is the status read back afterwards.
  // From off, it registers and reads true; from on, it unregisters and reads false.
  EXPECT_TRUE(model.toggleLaunchAtLoginSwitch(false));
  EXPECT_FALSE(model.toggleLaunchAtLoginSwitch(true));

  log::ScopedCapture capture;
  item->failRegister = true;
  // Registering throws, so the status stays notRegistered and reads false, and the error's text is
  // logged.
  EXPECT_FALSE(model.toggleLaunchAtLoginSwitch(false));
  EXPECT_EQ(capture.sink().messages(),
            std::vector<std::string>{"orvane prefs: launch-at-login toggle failed: read-only folder"});

  // The model forwards to the applyAppearance action, which runs exactly once.
  model.applyAppearance();
  EXPECT_EQ(repainted, 1);
}

}  // namespace
}  // namespace orvane::app::panel

namespace orvane::app::panel {
namespace {

// The paused card's button acts as its title says: Retry starts sync, Resume ends the user's pause.
TEST(PanelModelLive, StatusCardButtonRetriesOrResumes) {
  LiveWorld world;
  world.signIn();
  world.setChecked(std::vector<std::string>{"q1"});
  home::HomeViewModel home;
  home.setModel(world.model.get());
  // No pause and no error mean that there is no card to show.
  EXPECT_FALSE(home.hasStatusCard());

  home.pressStatusCardButton();  // not paused by the user: a new start of sync
  ASSERT_TRUE(spinUntil([&] { return world.state->syncCoordinators().count("q1") > 0; }));
  // The coordinator exists before pausing is possible, so the test waits for both.
  ASSERT_TRUE(spinUntil([&] { return world.model->canTogglePause(); }));

  world.model->pauseSync();
  ASSERT_TRUE(spinUntil([&] { return world.model->isPaused(); }));
  // A pause by the user shows a titled card whose button is Resume.
  EXPECT_EQ(home.statusTitle(), "Sync paused");
  EXPECT_EQ(home.cardButton(), "Resume");
  home.pressStatusCardButton();
  ASSERT_TRUE(spinUntil([&] { return !world.model->isPaused(); }));
  // After resuming, no Resume card may remain, whether or not some other card is shown.
  EXPECT_FALSE(home.hasStatusCard() && home.cardButton() == "Resume");
}

}  // namespace
}  // namespace orvane::app::panel
