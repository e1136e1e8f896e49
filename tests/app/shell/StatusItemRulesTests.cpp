/*
 * Checks the tray item's pure rules (context menu entries, tooltip text, draft change detection,
 * icon-drop acceptance and URL filtering, appearance resolution) with table-driven cases, and
 * checks the launch sequence's call order through a recording target. Each table row runs under
 * SCOPED_TRACE, so a failure names its case. Menus are compared as flattened text lines built by
 * `lines`, so one equality covers titles, enablement, quivel ids, actions, shortcuts and nesting.
 * The launch test completes a QPromise by hand. This shows the sequence returns before the session
 * restore ends, and resumes drafts only after the restore, whether it succeeds or fails.
 */
#include "app/shell/StatusItemRules.h"

#include <gtest/gtest.h>

#include "app/shell/AppearanceSetting.h"
#include "app/shell/LaunchSequence.h"
#include "testing/QtEventLoop.h"

namespace orvane::app {
namespace {

// The menu as lines: "-" a separator, "(x)" disabled, "[id]" a submenu entry's quivel, "=>" an action.
std::vector<std::string> lines(const std::vector<MenuEntry>& entries, const std::string& indent = "") {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    // An entry with an empty title is a separator, so it prints as a bare "-" and none of its
    // other fields are shown.
    if (e.title.empty()) {
      out.push_back(indent + "-");
      continue;
    }
    // Example: a disabled "New Transfer…" at top level prints as "(x) New Transfer…", and a
    // submenu child gets the parent's indent plus two spaces.
    std::string line = indent + (e.enabled ? "" : "(x) ") + e.title;
    if (!e.quivelId.empty()) line += " [" + e.quivelId + "]";
    // The action is printed as its integer value, so the expected lines build the same suffix with
    // the `act` helper instead of spelling out numbers.
    if (e.action != MenuAction::none) line += " =>" + std::to_string(int(e.action));
    if (!e.shortcut.empty()) line += " ^" + e.shortcut;
    out.push_back(line);
    // Recursing with two more spaces places a submenu's lines right after its parent's line, so "
    // Beta [q2] =>n" under "Open Orvane Folder" marks Beta as that entry's child.
    for (auto& sub : lines(e.submenu, indent + "  ")) out.push_back(sub);
  }
  return out;
}

TEST(StatusItemMenu, EntriesBySessionErrorPauseAndSyncedQuivels) {
  const auto act = [](MenuAction a) { return " =>" + std::to_string(int(a)); };
  // Every menu, signed in or out, ends with this separator, the update check and Quit with its "q"
  // shortcut.
  const std::vector<std::string> tail{"-", "Check for Updates\u2026" + act(MenuAction::checkForUpdates),
                                      "Quit Orvane" + act(MenuAction::quit) + " ^q"};
  // Builds a signed-in menu: the disabled account line, then the case's own middle lines, then
  // Sign Out, a separator, the disabled New Transfer entry, Preferences and the shared tail.
  const auto signedIn = [&](std::vector<std::string> middle) {
    std::vector<std::string> all{"(x) Signed in as a@b.c"};
    all.insert(all.end(), middle.begin(), middle.end());
    // The braced list must hold a single type, so the plain literal "-" is wrapped in std::string
    // to match the concatenated strings beside it.
    for (auto line : {"Sign Out" + act(MenuAction::signOut), std::string("-"), std::string("(x) New Transfer\u2026"),
                      "Preferences\u2026" + act(MenuAction::openPreferences)})
      all.push_back(line);
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* name;
    MenuInputs in;
    std::vector<std::string> menu;
  };
  std::vector<std::string> signedOut{"Sign In\u2026" + act(MenuAction::signIn)};
  signedOut.insert(signedOut.end(), tail.begin(), tail.end());
  // As these rows use them, the inputs are account, error text, paused flag and quivels. No quivel
  // gives no folder entry. One quivel gives a plain entry with its own action. Several give an
  // actionless parent whose children keep the given order (Beta before Acme), not sorted order. An
  // error replaces the Pause/Resume line.
  const Case cases[] = {
      {"signed out", {}, signedOut},
      {"no quivel: no open-folder entry", {"a@b.c", {}, false, {}}, signedIn({"Pause Sync" + act(MenuAction::pauseSync)})},
      {"one quivel", {"a@b.c", {}, false, {{"q1", "Acme"}}},
       signedIn({"Pause Sync" + act(MenuAction::pauseSync), "Open Orvane Folder" + act(MenuAction::openOrvaneFolder)})},
      {"three quivels in order, each with its id",
       {"a@b.c", {}, true, {{"q2", "Beta"}, {"q1", "Acme"}, {"q3", "q3"}}},
       signedIn({"Resume Sync" + act(MenuAction::resumeSync), "Open Orvane Folder",
                 "  Beta [q2]" + act(MenuAction::openOrvaneFolderForQuivel),
                 "  Acme [q1]" + act(MenuAction::openOrvaneFolderForQuivel),
                 "  q3 [q3]" + act(MenuAction::openOrvaneFolderForQuivel)})},
      {"an error wins over the pause", {"a@b.c", "HTTP 500", true, {}},
       signedIn({"Retry Sync \u2014 HTTP 500" + act(MenuAction::retrySync)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole line lists also catches extra, missing or reordered entries, not only wrong
    // ones.
    EXPECT_EQ(lines(contextMenuEntries(c.in)), c.menu);
  }
}

TEST(StatusItemTooltip, BySessionAndPrimaryStatus) {
  struct Case {
    bool signedIn;
    std::optional<SyncStatus> status;
    const char* tooltip;
  };
  // Being signed out wins over any status, and no status reads as up to date. The pause reason
  // "Paused" adds nothing to the tooltip, while any other reason is appended after a dash.
  const Case cases[] = {
      {false, SyncStatus::syncing(), "Signed out"},
      {true, std::nullopt, "Everything is up to date"},
      {true, SyncStatus::upToDate(), "Everything is up to date"},
      {true, SyncStatus::paused("Paused"), "Sync paused"},
      {true, SyncStatus::paused("Disk full"), "Sync paused \u2014 Disk full"},
      {true, SyncStatus::syncing(), "Syncing\u2026"},
      {true, SyncStatus::waitingForConnection(), "Waiting for connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tooltip);
    EXPECT_EQ(syncStatusTooltip(c.signedIn, c.status), c.tooltip);
  }
}

TEST(FinderDraft, ChangedOnlyWhenTheDraftOrItsItemsDiffer) {
  struct Case {
    const char* name;
    DraftSnapshot before, after;
    bool changed;
  };
  // The comparison is sensitive to order: the same items reordered count as a change. A missing
  // draft on both sides counts as unchanged.
  const Case cases[] = {
      {"same draft, same items in order", {"D1", {"a", "b"}}, {"D1", {"a", "b"}}, false},
      {"same draft, items reordered", {"D1", {"a", "b"}}, {"D1", {"b", "a"}}, true},
      {"same draft, an item more", {"D1", {"a"}}, {"D1", {"a", "b"}}, true},
      {"another draft with the same items", {"D1", {"a"}}, {"D2", {"a"}}, true},
      {"a draft appears", {std::nullopt, {}}, {"D1", {}}, true},
      {"the draft goes", {"D1", {"a"}}, {std::nullopt, {}}, true},
      {"no draft before or after", {std::nullopt, {}}, {std::nullopt, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finderDraftChanged(c.before, c.after), c.changed);
  }
}

TEST(IconDrop, OnlyLocalFilesWhileSignedInWithAQuivel) {
  // The drop is accepted only when both conditions hold; either one false refuses it.
  EXPECT_TRUE(acceptsIconDrop(true, true));
  EXPECT_FALSE(acceptsIconDrop(true, false));
  EXPECT_FALSE(acceptsIconDrop(false, true));
  struct Case {
    const char* name;
    QList<QUrl> urls;
    std::optional<std::vector<std::filesystem::path>> files;
  };
  // The result is all or nothing. An empty list, or any non-file URL among the files, gives
  // nullopt. A space in a local path survives as a plain filesystem path.
  const Case cases[] = {
      {"files", {QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/tmp/dir")},
       std::vector<std::filesystem::path>{"/tmp/a b.txt", "/tmp/dir"}},
      {"nothing", {}, std::nullopt},
      {"a web page among files refuses all", {QUrl::fromLocalFile("/tmp/a"), QUrl("https://x.test/")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(droppedFiles(c.urls), c.files);
  }
}

TEST(AppearanceSetting, StoredTextAndTheDesktopsChoice) {
  struct Case {
    std::optional<std::string> stored;
    bool desktopDark;
    bool dark;
  };
  // In these rows an explicit "dark" or "light" overrides the desktop, while "system" and a
  // missing value follow it.
  const Case cases[] = {{"dark", false, true},       {"light", true, false}, {"system", true, true},
                        {std::nullopt, false, false}, {"Dark", true, true},   {"sepia", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    EXPECT_EQ(isDark(appearanceSettingFrom(c.stored), c.desktopDark), c.dark);
    // The tray logo sits on the desktop's top bar: "light" on a dark bar still draws it light.
    EXPECT_EQ(shellDarkness(appearanceSettingFrom(c.stored), c.desktopDark),
              (ShellDarkness{.panel = c.dark, .trayLogo = c.desktopDark}));
  }
}

// Records each launch step's name in call order. restoreSession hands back a future the test
// finishes later, while resumeDraftsAfterLaunch returns an already-finished future.
class RecordingLaunch final : public LaunchTarget {
 public:
  void startCrashReporting() override { steps.push_back("crash"); }
  void applyAppearance() override { steps.push_back("appearance"); }
  void createAppState() override { steps.push_back("state"); }
  void startWatchdog() override { steps.push_back("watchdog"); }
  void createUpdater() override { steps.push_back("updater"); }
  void createStatusItem() override { steps.push_back("status item"); }
  // Recording the attempt count lets the expected "panel 40" pin the number the sequence passes.
  void showPanelWhenReady(int attempts) override { steps.push_back("panel " + std::to_string(attempts)); }
  void registerLoginItemIfNeeded() override { steps.push_back("login item"); }
  QFuture<void> restoreSession() override {
    steps.push_back("restore");
    // The promise's future stays unfinished until the test calls finish, which holds the sequence
    // at the restore.
    restore.start();
    return restore.future();
  }
  QFuture<void> resumeDraftsAfterLaunch() override {
    steps.push_back("resume");
    return QtFuture::makeReadyFuture();
  }
  std::vector<std::string> steps;
  QPromise<void> restore;
};

TEST(LaunchSequence, StepsInOrderThePanelUnlessAtLoginAndDraftsResumedAfterTheRestoreWhateverItsEnd) {
  struct Case {
    const char* name;
    bool loginItem;
    bool restoreFails;
    std::vector<std::string> steps;
  };
  // The three rows share one order. At login "panel 40" is absent, and no row lists "resume",
  // because resuming waits on the restore.
  const Case cases[] = {
      {"from the launcher", false, false,
       {"crash", "appearance", "state", "watchdog", "updater", "status item", "panel 40", "login item", "restore"}},
      {"at login: no panel", true, false,
       {"crash", "appearance", "state", "watchdog", "updater", "status item", "login item", "restore"}},
      {"the restore fails", false, true,
       {"crash", "appearance", "state", "watchdog", "updater", "status item", "panel 40", "login item", "restore"}},
  };
  // The sequence's continuations run through Qt's event loop, so an application must exist before
  // spinning.
  test::qtApplication();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLaunch target;
    QFuture<void> done = runLaunchSequence(target, c.loginItem);
    EXPECT_EQ(target.steps, c.steps) << "nothing waits for the restore";
    // Even after pending events run, the sequence's future cannot finish while the restore is
    // still open.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done.isFinished());
    // Setting an exception before finish makes the restore future fail; the continuation must
    // still reach the resume step.
    if (c.restoreFails) target.restore.setException(std::make_exception_ptr(std::runtime_error("offline")));
    target.restore.finish();
    // Spins the event loop until the continuation after the restore has run and the sequence's
    // future has finished.
    ASSERT_TRUE(test::spinUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(target.steps.back(), "resume");
  }
}

}  // namespace
}  // namespace orvane::app
