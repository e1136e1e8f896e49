/*
 * Exercises the send and open-in Finder actions through performAction on the test host. Desktop
 * records signal posts, URL opens and program launches in one ordered list behind a mutex, and
 * wire installs those closures into the services before the process is made. ActionsFixture seeds
 * a small tree of rows and starts the host. Sending stages a draft of eligible items, then posts a
 * signal and opens a wake URL, and launches the program beside the extension only if that URL does
 * not open. Opening builds a page address on the quivel's own host and opens the first eligible
 * item.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "fileprovider/FinderActions.h"
#include "kit/client/KitInfo.h"
#include "kit/transfer/TransferTarget.h"
#include "platform/container/Container.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/log/Log.h"
#include "tests/fileprovider/ExtensionExpectations.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;

// Cocoa code 256, the identity an open-in reply carries when its link did not open.
const fp::ErrorIdentity fileReadUnknown{fp::cocoaErrorDomain, 256};

// Event strings in the form wire records them: a "signal " or "open " prefix before the name or
// URL.
const std::string sendAction(extension::sendTransferActionIdentifier);
const std::string openAction(extension::openInActionIdentifier);
const std::string signalEvent = "signal app.orvane.desktop.transferStaged";
const std::string wakeEvent = "open orvane-desktop://transfer-staged";

// The desktop as the extension reaches it: what was posted, opened and launched, in order.
struct Desktop {
  // Also the folder of executablePath, so the program the extension looks for beside itself is
  // bin/orvane.
  testing::ScratchDirectory bin;  // the folder of the running program

  std::mutex mutex;  // guards the fields below
  std::vector<std::string> events;
  // What the openURL closure returns; false sends the send action on to its launch fallback.
  bool opens = true;
  // Handed to the launch completion; null means the launch succeeded.
  std::exception_ptr launchError;

  std::filesystem::path application() const { return bin.path() / "orvane"; }

  // Writes a shell script; the default owner_all leaves it executable, and tests pass read and
  // write only to make it not executable.
  void installApplication(std::filesystem::perms perms = std::filesystem::perms::owner_all) {
    std::ofstream(application()) << "#!/bin/sh\n";
    std::filesystem::permissions(application(), perms);
  }
  void setOpens(bool value) {
    std::lock_guard lock(mutex);
    opens = value;
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return events;
  }
  void clear() {
    std::lock_guard lock(mutex);
    events.clear();
  }

  // Each closure captures the shared_ptr, so the Desktop lives as long as the process's services.
  static void wire(const std::shared_ptr<Desktop>& desktop, extension::ExtensionServices& services) {
    services.postSignal = [desktop](const std::string& name) {
      std::lock_guard lock(desktop->mutex);
      desktop->events.push_back("signal " + name);
    };
    // Records the URL before answering, so an unopened URL still shows up in the events.
    services.openURL = [desktop](const url::URL& url) {
      std::lock_guard lock(desktop->mutex);
      desktop->events.push_back("open " + url.string());
      return desktop->opens;
    };
    services.openApplication = [desktop](const std::filesystem::path& program,
                                         std::function<void(std::exception_ptr)> completion) {
      std::exception_ptr error;
      {
        std::lock_guard lock(desktop->mutex);
        desktop->events.push_back("launch " + program.string());
        error = desktop->launchError;
      }
      // The completion runs after the lock is released, so a completion that reaches the Desktop
      // again does not wait on its own lock.
      completion(error);
    };
    services.executablePath = desktop->bin.path() / "orvane-fileprovider";
  }
};

// Workspace "w1" with folder "d1" holding file "f1", a canvas "c1", a trashed file "t1" and a
// file "o1" whose parent chain reaches no workspace; the domain's row is up to each test.
struct ActionsFixture {
  // desktop is declared before f, so it already exists when f's constructor runs this adjust. db
  // comes after f and opens the file f created.
  explicit ActionsFixture(bool wired = true)
      : f([this, wired](extension::ExtensionServices& services) {
          if (wired) Desktop::wire(desktop, services);
        }) {
    SyncItem file = row("f1", "d1", "file", "report");
    file.finderName = "report.pdf";
    file.size = 12;
    // A canvas is a file row with fileType "canvas" and no size, because row clears it.
    SyncItem canvas = row("c1", "w1", "file", "Board");
    canvas.fileType = "canvas";
    canvas.finderName = "Board.ocanvas";
    SyncItem trashed = row("t1", "w1");
    trashed.trashedAt = "2026-02-01T00:00:00Z";
    db->upsert({row("w1", std::nullopt, "workspace", "Plans"), row("d1", "w1", "folder", "Drawings"), file, canvas,
                trashed, row("o1", "gone")});
    // Rows are written before start, so the host sees them from the beginning.
    f.start();
  }

  fp::host::ErrorReply perform(const std::string& action, const std::vector<std::string>& ids) {
    auto reply = f.host.performAction(ExtensionFixture::domain, action, ids);
    // Every action reply, success or failure, must show one of one unit done.
    EXPECT_EQ(reply.progress->totalUnitCount(), 1);
    EXPECT_EQ(reply.progress->completedUnitCount(), 1);
    return reply;
  }

  // The web address of a page of quivel "acme" on the loopback service.
  std::string page(const std::string& pathAndQuery) const {
    auto web = namedWebOrigin(f.service);
    // The quivel's username "acme" goes in as a label in front of the localhost origin.
    return web.scheme() + "://acme." + web.authority() + pathAndQuery;
  }

  std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
  ExtensionFixture f;
  std::shared_ptr<SyncDatabase> db = f.openDatabase();
};

// A new store over the app group container's defaults suite on each call, so writes and reads
// share that suite.
TransferTargetStore groupTargets() {
  const auto container = container::groupContainerPath(OrvaneIdentifiers::appGroup);
  return TransferTargetStore(defaults::UserDefaults::suite(*container));
}

TEST(FinderActions, SelectionsWithNothingToSendStageNothing) {
  ActionsFixture a;
  // The domain's row exists, so each failure below comes from the selection alone.
  a.db->upsertDomain("q1", "acme", "Acme");
  struct Case {
    std::string name;
    std::string action;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"empty", sendAction, {}},
      {"containers only",
       sendAction,
       {std::string(fp::rootContainer), std::string(fp::trashContainer), std::string(fp::workingSet)}},
      {"trashed only", sendAction, {"t1"}},
      {"unknown ids", sendAction, {"nope"}},
      {"workspaces only", sendAction, {"w1"}},
      {"unknown action", "app.orvane.desktop.fileprovider.other", {"f1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = a.perform(c.action, c.ids);
    // Nothing eligible, or an unknown action, replies noSuchItem, stages no draft and touches
    // nothing on the desktop.
    EXPECT_EQ(fp::errorIdentity(reply.error), noSuchItem);
    EXPECT_FALSE(a.db->activeDraft("q1"));
    EXPECT_TRUE(a.desktop->recorded().empty());
  }
}

TEST(FinderActions, SendStagesEligibleItemsInSelectionOrderThenWakesTheApplication) {
  ActionsFixture a;
  a.db->upsertDomain("q1", "acme", "Acme");
  // Trace: the root container, workspace w1, trashed t1 and unknown "nope" are skipped, leaving
  // f1, d1 and c1 in the order selected.
  auto reply = a.perform(sendAction, {std::string(fp::rootContainer), "w1", "f1", "t1", "nope", "d1", "c1"});
  EXPECT_EQ(reply.error, nullptr);

  auto draft = a.db->activeDraft("q1");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->source, "finder_action");
  EXPECT_EQ(draft->state, "staged");
  auto items = a.db->draftItems(draft->id);
  ASSERT_EQ(items.size(), 3u);
  struct Expected {
    std::string orvaneId, kind, name;
    std::optional<double> size;
  };
  // Files give their Finder name and kind orvane_file, folders their plain name and orvane_folder;
  // only f1 has a size (12).
  const Expected expected[] = {
      {"f1", "orvane_file", "report.pdf", 12},
      {"d1", "orvane_folder", "Drawings", std::nullopt},
      {"c1", "orvane_file", "Board.ocanvas", std::nullopt},
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].orvaneId);
    EXPECT_EQ(items[i].orvaneId, expected[i].orvaneId);
    EXPECT_EQ(items[i].kind, expected[i].kind);
    EXPECT_EQ(items[i].name, expected[i].name);
    EXPECT_EQ(items[i].size, expected[i].size);
    EXPECT_EQ(items[i].draftId, draft->id);
    EXPECT_EQ(items[i].state, "pending");
    // Item ids are 36 characters long and differ between items.
    EXPECT_EQ(items[i].id.size(), 36u);
    // Staged items start with no local path, relative path or upload fields.
    EXPECT_FALSE(items[i].localPath || items[i].relativePath || items[i].uploadedFileId || items[i].uploadedKey);
  }
  EXPECT_NE(items[0].id, items[1].id);
  EXPECT_NE(items[1].id, items[2].id);
  // The signal goes out even though the URL then opens; nothing is launched.
  EXPECT_EQ(a.desktop->recorded(), (std::vector<std::string>{signalEvent, wakeEvent}));
}

TEST(FinderActions, StagedDraftNamesTheDefaultTargetOrTheDomainsOwnQuivel) {
  ActionsFixture a;
  struct Case {
    std::string name;
    std::optional<std::string> defaultId;
    // Trace with snapshot {q3, q2}: a default of q9 with no domain row stages no target at all. A
    // default of q2 picks "other". q9 with the row, or no default, falls back to the domain's own
    // q1 "acme".
    bool domainRow;  // cases without the row come first: the row is never removed again
    std::optional<TransferTarget> target;
  };
  const TransferTarget other{"q2", "other", "Other"};
  const Case cases[] = {
      {"stale default, no domains row", "q9", false, std::nullopt},
      {"default in the snapshot", "q2", true, other},
      {"default not in the snapshot", "q9", true, TransferTarget{"q1", "acme", "Acme"}},
      {"no default", std::nullopt, true, TransferTarget{"q1", "acme", "Acme"}},
  };
  // Saved once before the loop; only the default and the domain row change between cases.
  groupTargets().saveSnapshot({TransferTarget{"q3", "third", "Third"}, other});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    groupTargets().saveDefaultQuivelId(c.defaultId);
    if (c.domainRow) a.db->upsertDomain("q1", "acme", "Acme");
    EXPECT_EQ(a.perform(sendAction, {"f1"}).error, nullptr);
    auto draft = a.db->activeDraft("q1");
    ASSERT_TRUE(draft);
    std::optional<TransferTarget> staged;
    if (draft->targetQuivelId) {
      staged = TransferTarget{*draft->targetQuivelId, draft->targetQuivelUsername.value_or(""),
                              draft->targetQuivelName.value_or("")};
    }
    EXPECT_EQ(staged, c.target);
    // Deleted so the next case's activeDraft finds only its own draft.
    a.db->deleteDraft(draft->id);
  }
}

TEST(FinderActions, ApplicationIsLaunchedOnlyWhenItsURLDoesNotOpen) {
  struct Case {
    std::string name;
    bool opens;
    std::optional<std::filesystem::perms> application;  // none: no program beside ours
    bool launchFails;
    bool launched;
    std::string logLine;
  };
  // A launch happens only when the URL fails and an executable program exists beside the
  // extension. A missing or non-executable program skips the launch with an "unexpected layout"
  // line.
  const Case cases[] = {
      {"URL opens", true, std::filesystem::perms::owner_all, false, false,
       "orvane fileprovider: transfer-staged scheme wake open() -> true"},
      {"URL fails", false, std::filesystem::perms::owner_all, false, true,
       "orvane fileprovider: openApplication(at:) wake fallback launched the app"},
      {"launch fails", false, std::filesystem::perms::owner_all, true, true,
       "orvane fileprovider: openApplication(at:) wake fallback failed: "},
      {"no application", false, std::nullopt, false, false,
       "orvane fileprovider: containing-app wake fallback skipped \xE2\x80\x94 unexpected layout at "},
      {"application not executable", false, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
       false, false, "orvane fileprovider: containing-app wake fallback skipped \xE2\x80\x94 unexpected layout at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsFixture a;
    if (c.application) a.desktop->installApplication(*c.application);
    a.desktop->setOpens(c.opens);
    // Set before perform, while no other thread yet reaches the Desktop.
    if (c.launchFails) a.desktop->launchError = std::make_exception_ptr(std::runtime_error("spawn refused"));
    log::ScopedCapture capture;
    // A failed or skipped launch still leaves the send reply without error.
    EXPECT_EQ(a.perform(sendAction, {"f1"}).error, nullptr);

    // The signal and the wake URL come first in every case.
    std::vector<std::string> expected{signalEvent, wakeEvent};
    if (c.launched) expected.push_back("launch " + a.desktop->application().string());
    EXPECT_EQ(a.desktop->recorded(), expected);
    EXPECT_TRUE(loggedStarting(capture.sink(), std::string("orvane fileprovider: transfer-staged scheme wake open() -> ") +
                                           (c.opens ? "true" : "false")));
    EXPECT_TRUE(loggedStarting(capture.sink(), c.logLine));
  }
}

TEST(FinderActions, OpenLinksTheFirstSelectedItemThatHasAPage) {
  ActionsFixture a;
  // Without the domain's row there is no web host to link to.
  EXPECT_EQ(fp::errorIdentity(a.perform(openAction, {"f1"}).error), noSuchItem);
  a.db->upsertDomain("q1", "acme", "Acme");

  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::optional<std::string> page;  // none: noSuchItem
  };
  // Trace: a file links ?file=, a folder ?folder=, both under workspace w1, and a selected
  // workspace links to its own page. Root, o1, t1 and "nope" are passed over until d1.
  const Case cases[] = {
      {"file", {"f1"}, "/w1?file=f1"},
      {"folder", {"d1"}, "/w1?folder=d1"},
      {"workspace", {"w1", "f1"}, "/w1"},
      {"skips no workspace, trashed, unknown and containers",
       {std::string(fp::rootContainer), "o1", "t1", "nope", "d1", "f1"},
       "/w1?folder=d1"},
      {"containers only", {std::string(fp::rootContainer), std::string(fp::trashContainer)}, std::nullopt},
      {"nothing eligible", {"o1", "t1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so each case sees only its own open.
    a.desktop->clear();
    auto reply = a.perform(openAction, c.ids);
    if (!c.page) {
      EXPECT_EQ(fp::errorIdentity(reply.error), noSuchItem);
      EXPECT_TRUE(a.desktop->recorded().empty());
      continue;
    }
    EXPECT_EQ(reply.error, nullptr);
    EXPECT_EQ(a.desktop->recorded(), (std::vector<std::string>{"open " + a.page(*c.page)}));
  }
  // Open never stages a draft.
  EXPECT_FALSE(a.db->activeDraft("q1"));
}

TEST(FinderActions, OpenReportsALinkThatDidNotOpen) {
  struct Case {
    std::string name;
    bool wired;
    bool opens;
    std::optional<fp::ErrorIdentity> error;
  };
  const Case cases[] = {
      {"opened", true, true, std::nullopt},
      {"opener failed", true, false, fileReadUnknown},
      {"no opener", false, false, fileReadUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unwired cases keep the process's own services, so the Desktop's setting has no effect on
    // them.
    ActionsFixture a(c.wired);
    a.db->upsertDomain("q1", "acme", "Acme");
    a.desktop->setOpens(c.opens);
    log::ScopedCapture capture;
    // Both a refused link and a missing opener reply with code 256.
    EXPECT_EQ(fp::errorIdentity(a.perform(openAction, {"f1"}).error), c.error);
    // The attempted page and the false result are logged even when nothing could open it.
    EXPECT_TRUE(loggedStarting(capture.sink(), "orvane fileprovider: open-in-orvane open(" + a.page("/w1?file=f1") + ") -> " +
                                           (c.opens ? "true" : "false")));
  }
}

TEST(FinderActions, WithoutADatabaseBothActionsCannotSynchronize) {
  ExtensionFixture f;
  // A directory where the database file should be, so opening it fails.
  std::filesystem::create_directories(SyncDatabase::appGroupURL());  // not a database
  f.start();
  for (const auto& action : {sendAction, openAction}) {
    SCOPED_TRACE(action);
    auto reply = f.host.performAction(ExtensionFixture::domain, action, {"f1"});
    // Both actions reply cannotSynchronize, and their progress still completes its one unit.
    EXPECT_EQ(fp::errorIdentity(reply.error), cannotSynchronize);
    EXPECT_EQ(reply.progress->completedUnitCount(), 1);
  }
}

}  // namespace
}  // namespace orvane::test
