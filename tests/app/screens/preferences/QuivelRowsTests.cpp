/*
 * Checks the quivel list in preferences: the unsync card, in-place row updates, size labels and
 * how taps act on the current choice. Preview tests drive a PreferencesWorld and replace its rows
 * with setPreview, and there taps change nothing. Live tests build LivePreferences, a real
 * AppState and PanelModel against the loopback FakeService, and write the chosen ids straight into
 * the group suite to set up each case. Shown flattens rows so that whole lists compare in one
 * expectation.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>

#include "app/state/AppState.h"
#include "kit/client/TokenStore.h"
#include "kit/sync/SyncedQuivelsStore.h"
#include "platform/keychain/SecureStore.h"
#include "testing/FakeFileProviderDomains.h"
#include "testing/ScratchPlaces.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/app/screens/preferences/PreferencesWorld.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::app::panel {
namespace {

using test::PreferencesWorld;
using test::spinUntil;
using Row = PanelModel::QuivelRow;

// One row as compared here. The defaulted == and the stream operator let gtest compare and print
// whole vectors.
struct Shown {
  std::string id;
  bool synced;
  bool pending;
  std::string size;
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << s.id << (s.synced ? " synced" : "") << (s.pending ? " pending" : "") << " '" << s.size << "'";
}

// Reads the rows from the view model's list in their shown order.
std::vector<Shown> shown(const PreferencesViewModel& prefs) {
  std::vector<Shown> out;
  for (const auto& row : prefs.quivelRows()->rows()) out.push_back({row.quivel.id, row.quivel.synced, row.pending, row.sizeLabel});
  return out;
}

// Tapping an unsynced quivel turns it on without a card, while tapping a synced one asks first,
// with its name in the title and message. Cancel and Remove both close the card, and under a
// preview neither leaves a pending toggle. An open card also closes, clearing its quivel id, once
// that quivel is gone from the list.
TEST(PreferencesQuivelRows, TapsAskBeforeStoppingAndChangeNothingUnderAPreview) {
  PreferencesWorld world({{"q1", "Acme", true}, {"q2", "Beta", false}});
  auto prefs = world.open();
  prefs->tapQuivel("q2");
  EXPECT_FALSE(prefs->showsUnsyncCard()) << "an unsynced quivel is turned on without asking";
  EXPECT_TRUE(world.model().pendingQuivelToggleIds().isEmpty()) << "a preview changes nothing";

  prefs->tapQuivel("q1");
  ASSERT_TRUE(prefs->showsUnsyncCard());
  EXPECT_EQ(prefs->unsyncCardTitle(), "Stop syncing Acme?");
  EXPECT_EQ(prefs->unsyncCardMessage(), "Cached files for Acme will be freed.");
  prefs->cancelUnsync();
  EXPECT_FALSE(prefs->showsUnsyncCard());

  prefs->tapQuivel("q1");
  prefs->confirmUnsync();
  EXPECT_FALSE(prefs->showsUnsyncCard()) << "Remove closes the card at once";
  EXPECT_TRUE(world.model().pendingQuivelToggleIds().isEmpty());

  prefs->tapQuivel("q1");
  // Edits a copy of the preview and hands it to the model with setPreview.
  auto preview = world.preview;
  preview.quivelRows = {{"q2", "Beta", false}};
  world.model().setPreview(preview);
  EXPECT_FALSE(prefs->showsUnsyncCard()) << "its quivel left the list";
  EXPECT_TRUE(prefs->confirmingUnsyncQuivelId().isEmpty());
}

// Changes arrive as fine-grained row signals and never as a reset. Renaming q1 is one dataChanged
// at row 0. Going from q1, q2 to q3, q2, q1 is one insert and one move. Cutting back to q1 removes
// two rows in two signals.
TEST(PreferencesQuivelRows, UpdatedInPlace) {
  PreferencesWorld world({{"q1", "Acme", true}, {"q2", "Beta", false}});
  auto prefs = world.open();
  auto* rows = prefs->quivelRows();
  QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
  QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
  QSignalSpy inserts(rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removes(rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy moves(rows, &QAbstractItemModel::rowsMoved);
  auto preview = world.preview;
  preview.quivelRows = {{"q1", "Acme Corp", true}, {"q2", "Beta", false}};
  world.model().setPreview(preview);
  ASSERT_EQ(changes.count(), 1);
  // Argument 0 of dataChanged is the top-left index.
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 0);
  preview.quivelRows = {{"q3", "Cove", false}, {"q2", "Beta", false}, {"q1", "Acme Corp", true}};
  world.model().setPreview(preview);
  EXPECT_EQ(inserts.count(), 1);
  EXPECT_EQ(moves.count(), 1);
  preview.quivelRows = {{"q1", "Acme Corp", true}};
  world.model().setPreview(preview);
  EXPECT_EQ(removes.count(), 2);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(rows->data(rows->index(0), PreferencesQuivelRows::nameRole).toString(), "Acme Corp");
  const auto roles = rows->roleNames();
  // These are the role names that QML binds to.
  for (const char* name : {"quivelId", "name", "synced", "pending", "sizeLabel"})
    EXPECT_TRUE(roles.values().contains(name)) << name;
}

// A synced row shows "—" while its size is being measured, and an unsynced row shows nothing and
// is not measured. Answering "12.3 MB" shows that text, and answering with no size shows nothing.
TEST(PreferencesQuivelRows, SizeLabelsFollowTheSyncedState) {
  PreferencesWorld world({{"q1", "Acme", true}, {"q2", "Beta", false}, {"q3", "Cove", true}});
  auto prefs = world.open();
  EXPECT_EQ(shown(*prefs), (std::vector<Shown>{{"q1", true, false, "—"}, {"q2", false, false, ""}, {"q3", true, false, "—"}}));
  EXPECT_EQ(world.sizes.count("q2"), 0u) << "an unsynced quivel is not measured";
  world.answerSize("q1", 0, "12.3 MB");
  world.answerSize("q3", 0, std::nullopt);
  ASSERT_TRUE(spinUntil([&] { return shown(*prefs)[0].size == "12.3 MB"; }));
  EXPECT_EQ(shown(*prefs)[2].size, "") << "no measure shows nothing";

  auto preview = world.preview;
  preview.quivelRows = {{"q1", "Acme", false}, {"q2", "Beta", true}, {"q3", "Cove", true}};
  world.model().setPreview(preview);
  // Turning q1 off clears its label, and turning q2 on starts a new measure shown as "—". q3 stays
  // synced and keeps its empty label with no second request.
  EXPECT_EQ(shown(*prefs), (std::vector<Shown>{{"q1", false, false, ""}, {"q2", true, false, "—"}, {"q3", true, false, ""}}));
  // Off and on again before the first measure answers: only the last one counts.
  preview.quivelRows = {{"q1", "Acme", false}, {"q2", "Beta", false}, {"q3", "Cove", true}};
  world.model().setPreview(preview);
  preview.quivelRows = {{"q1", "Acme", false}, {"q2", "Beta", true}, {"q3", "Cove", true}};
  // q2 now has two requests, numbered 0 and 1.
  world.model().setPreview(preview);
  world.answerSize("q2", 0, "1 GB");
  // Lets the answer to request 0 be delivered before checking that it was ignored.
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(*prefs)[1].size, "—") << "a stale measure is dropped";
  world.answerSize("q2", 1, "2 kB");
  ASSERT_TRUE(spinUntil([&] { return shown(*prefs)[1].size == "2 kB"; }));
}

// The title puts the name in as plain text, with no escaping and no markup handling.
TEST(PreferencesQuivelRows, NameShownAsTyped) {
  PreferencesWorld world({{"q1", "<b>x</b><img src=\"http://127.0.0.1:9/y.png\">", true}});
  auto prefs = world.open();
  prefs->tapQuivel("q1");
  EXPECT_EQ(prefs->unsyncCardTitle(), "Stop syncing <b>x</b><img src=\"http://127.0.0.1:9/y.png\">?");
}

// A live panel model over an application state on the loopback service: "u1" owns "q1" (Acme) and
// "q2" (Beta); the chosen quivels live in the state's group suite.
struct LivePreferences {
  // The fake service has u1 and its two quivels before AppState is built against its API and web
  // URLs. The panel model reads the chosen ids from the group suite through its last argument.
  // Signing in, setting the session and applying the quivel list all come after the model exists.
  LivePreferences() {
    test::panelTestApp();
    service.addUser("u1", "u1@example.com");
    service.addQuivel("u1", "q1", "Acme", "acme");
    service.addQuivel("u1", "q2", "Beta", "beta");
    state = std::make_unique<AppState>(AppStateParts{
        OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL()), secure,
        std::make_shared<http::URLSession>(), clock, std::make_shared<test::FakeFileProviderDomains>(), places(), {}});
    model = std::make_unique<PanelModel>(PanelModel::live(*state), PanelModel::Actions{}, nullptr, clock,
                                         desktop::BrowserOpener([](const QUrl&) { return true; }),
                                         [this] { return SyncedQuivelsStore(places().groupDefaults()).checkedIds(); });
    TokenStore(secure).save(service.signIn("u1"));
    state->setSession(Session::signedIn("u1@example.com", "u1"));
    state->applyQuivels({{"q1", "Acme", "acme"}, {"q2", "Beta", "beta"}});
  }
  // Twenty rounds of draining the thread pool and the event loop let work that queues more work
  // finish. The model is reset before the state it was built from, and a last wait catches work
  // started during teardown.
  ~LivePreferences() {
    for (int round = 0; round < 20; ++round) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
    model.reset();
    state.reset();
    QThreadPool::globalInstance()->waitForDone();
  }
  AppStatePlaces places() const { return test::scratchPlaces(scratch.path()); }
  // Writes the choice directly, as a change made outside the view model would.
  void choose(std::vector<std::string> ids) { SyncedQuivelsStore(places().groupDefaults()).setCheckedIds(ids); }
  std::optional<std::vector<std::string>> chosen() const {
    return SyncedQuivelsStore(places().groupDefaults()).checkedIds();
  }
  // Returns false if toggles are still pending when spinUntil gives up.
  bool settled() {
    return spinUntil([&] { return model->pendingQuivelToggleIds().isEmpty(); });
  }

  testing::ScratchDirectory scratch;
  testing::FakeService service;
  std::shared_ptr<keychain::SecureStore> secure = std::make_shared<keychain::InMemorySecureStore>();
  std::shared_ptr<test::ManualAppClock> clock = std::make_shared<test::ManualAppClock>();
  std::unique_ptr<AppState> state;
  std::unique_ptr<PanelModel> model;
};

// A row is decided when tapped, from the choice as it is then, not as the row was drawn.
TEST(PreferencesQuivelRowsLive, ATapDecidesFromTheCurrentChoice) {
  {
    // Drawn synced but unsynced since then: the tap turns q1 on with no card, and q1 is added
    // after q2.
    SCOPED_TRACE("drawn synced, since unsynced: turned on, no card");
    LivePreferences world;
    world.choose({"q1", "q2"});
    PreferencesViewModel prefs(world.model.get());
    ASSERT_TRUE(prefs.quivelRows()->rows()[0].quivel.synced);
    world.choose({"q2"});
    prefs.tapQuivel("q1");
    EXPECT_FALSE(prefs.showsUnsyncCard());
    ASSERT_TRUE(world.settled());
    ASSERT_TRUE(world.chosen());
    EXPECT_EQ(*world.chosen(), (std::vector<std::string>{"q2", "q1"}));
  }
  {
    // Drawn unsynced but synced since then: the tap opens the card and starts nothing.
    SCOPED_TRACE("drawn unsynced, since synced: the card, nothing stopped");
    LivePreferences world;
    world.choose({"q2"});
    PreferencesViewModel prefs(world.model.get());
    ASSERT_FALSE(prefs.quivelRows()->rows()[0].quivel.synced);
    world.choose({"q1", "q2"});
    prefs.tapQuivel("q1");
    EXPECT_TRUE(prefs.showsUnsyncCard());
    EXPECT_TRUE(world.model->pendingQuivelToggleIds().isEmpty());
    EXPECT_EQ(*world.chosen(), (std::vector<std::string>{"q1", "q2"}));
  }
}

// Remove applies at once, so the row is pending right after confirming. A second Remove on q2
// while q1 is still pending goes through too, leaving an empty choice and no pending row.
TEST(PreferencesQuivelRowsLive, RemoveStopsTheSyncWhileTheRowIsPending) {
  LivePreferences world;
  world.choose({"q1", "q2"});
  PreferencesViewModel prefs(world.model.get());
  prefs.tapQuivel("q1");
  prefs.confirmUnsync();
  EXPECT_FALSE(prefs.showsUnsyncCard());
  EXPECT_TRUE(prefs.quivelRows()->rows()[0].pending) << "pending until the change has finished";
  prefs.tapQuivel("q2");
  prefs.confirmUnsync();
  ASSERT_TRUE(world.settled());
  EXPECT_EQ(*world.chosen(), std::vector<std::string>{});
  EXPECT_FALSE(prefs.quivelRows()->rows()[0].pending);
}

// A quivel turned on is measured while its domain is still being added, which gives no size; its
// size shows once the domain is there.
TEST(PreferencesQuivelRowsLive, ATurnedOnQuivelShowsItsSizeOnceItsDomainIsActive) {
  // q1 is turned on without a card. The test then waits for the toggle to settle and for q1's
  // domain to be active before expecting a real size that is neither empty nor "—".
  LivePreferences world;
  world.choose({"q2"});
  PreferencesViewModel prefs(world.model.get());
  ASSERT_FALSE(prefs.quivelRows()->rows()[0].quivel.synced);
  prefs.tapQuivel("q1");
  ASSERT_TRUE(world.settled());
  ASSERT_TRUE(spinUntil([&] { return world.state->activeDomains().contains("q1"); }));
  ASSERT_TRUE(prefs.quivelRows()->rows()[0].quivel.synced);
  EXPECT_TRUE(spinUntil([&] { return !prefs.quivelRows()->rows()[0].sizeLabel.empty() &&
                                     prefs.quivelRows()->rows()[0].sizeLabel != "—"; }))
      << "size text '" << prefs.quivelRows()->rows()[0].sizeLabel << "'";
}

}  // namespace
}  // namespace orvane::app::panel
