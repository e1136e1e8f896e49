/*
 * Checks how ReplicaUpdater fills a Replica from a scripted extension. It starts with a full paged
 * listing when the replica has no anchor or its anchor has expired, and with a change enumeration
 * from the stored anchor otherwise. Each test builds an UpdaterFixture whose extension holds one
 * folder with three files at anchor "a1", then constructs the updater, which begins its first run
 * by itself. The test then blocks on Reports until the run handler has fired the expected number
 * of times. Further runs are started with signal().
 */
#include "platform/fileprovider/host/ReplicaUpdater.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "platform/fileprovider/ErrorDomain.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/fileprovider/host/ScriptedExtension.h"
#include "tests/platform/fileprovider/host/TestItems.h"

namespace orvane::fileprovider::host {
namespace {

using test::file;
using test::folder;
using RunKind = ReplicaUpdater::Run::Kind;

using test::root;

// What the updater reported, for the test thread to wait on.
class Reports {
 public:
  // The callback captures this, so the Reports must outlive any updater holding it. It only
  // records; it does not wake waiters, because tests wait on runs, not on change lists.
  ReplicaUpdater::ChangesHandler changesHandler() {
    return [this](const ReplicaChanges& c) {
      std::lock_guard lock(mutex_);
      changes_.push_back(c);
    };
  }
  // Records each finished run and wakes waitForRuns. The lock lets it be called from the updater's
  // own thread while the test thread reads.
  ReplicaUpdater::RunHandler runHandler() {
    return [this](const ReplicaUpdater::Run& r) {
      std::lock_guard lock(mutex_);
      runs_.push_back(r);
      arrived_.notify_all();
    };
  }
  // The first count runs, once they have ended.
  std::vector<ReplicaUpdater::Run> waitForRuns(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Throws after 30 s instead of hanging a test whose run never ends. The copy returned holds
    // every run so far, which may be more than count.
    if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return runs_.size() >= count; })) {
      throw std::runtime_error("runs missing");
    }
    return runs_;
  }
  std::vector<ReplicaChanges> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;  // guards the fields below
  std::condition_variable arrived_;
  std::vector<ReplicaUpdater::Run> runs_;
  std::vector<ReplicaChanges> changes_;
};

// Member order matters: scratch comes first so its path exists before replica is built inside it.
// reports lives here so its handlers stay valid while the updater from start() runs; that updater
// is declared after the fixture in each test, so it is destroyed first.
struct UpdaterFixture {
  testing::ScratchDirectory scratch;
  std::shared_ptr<Replica> replica =
      std::make_shared<Replica>(scratch.path() / "replica.sqlite", scratch.path() / "staging");
  std::shared_ptr<test::ScriptedExtension> extension = std::make_shared<test::ScriptedExtension>();
  Reports reports;

  UpdaterFixture() {
    // With pages of two, these four items list in two pages: w1 and f1, then f2 and f3.
    extension->set({folder("w1", root, "Work"), file("f1", "w1", "a.txt"), file("f2", "w1", "b.txt"),
                    file("f3", "w1", "c.txt")},
                   "a1");
  }
  std::unique_ptr<ReplicaUpdater> start() {
    return std::make_unique<ReplicaUpdater>(extension, replica, reports.changesHandler(), reports.runHandler());
  }
  // Throws std::bad_optional_access if the replica never assigned an inode to id.
  Inode inode(const std::string& id) const { return replica->inodeOf(id).value(); }
};

std::optional<ErrorIdentity> identity(const std::exception_ptr& e) { return errorIdentity(e); }

TEST(ReplicaUpdater, AnEmptyReplicaStartsWithTheWholeWorkingSet) {
  UpdaterFixture f;
  auto updater = f.start();
  auto runs = f.reports.waitForRuns(1);
  EXPECT_EQ(runs[0].kind, RunKind::full);
  EXPECT_EQ(runs[0].error, nullptr);
  EXPECT_EQ(f.extension->listings(), 1);
  EXPECT_EQ(f.extension->changeRuns(), 0);
  // The stored anchor is "a1", the extension's anchor while it listed.
  EXPECT_EQ(f.replica->anchor(), bytesOf("a1"));
  // Every page, and the root container's own item (it allows listing only).
  EXPECT_EQ(f.replica->children(f.inode("w1"), std::nullopt, 10).size(), 3u);
  EXPECT_EQ(f.replica->item(rootInode)->version.contentVersion, bytesOf("root"));
  ASSERT_EQ(f.reports.changes().size(), 1u);
  EXPECT_EQ(f.reports.changes()[0].listingsChanged, (std::vector<Inode>{rootInode, f.inode("w1")}));
}

TEST(ReplicaUpdater, AChangeDuringTheFullListingIsNotLost) {
  UpdaterFixture f;
  // The hook runs once, just before the second page. It puts f0 at the front, so the second page,
  // starting at index 2 of the new set, yields f2 and f3 and never shows f0.
  f.extension->setBetweenPages([&] {
    f.extension->set({file("f0", "w1", "0.txt"), folder("w1", root, "Work"), file("f1", "w1", "a.txt"),
                      file("f2", "w1", "b.txt"), file("f3", "w1", "c.txt")},
                     "a2");
  });
  auto updater = f.start();
  f.reports.waitForRuns(1);
  // The new file sorts into the page already listed; the anchor from before the listing makes
  // the next change run report it.
  EXPECT_FALSE(f.replica->child(f.inode("w1"), "0.txt"));
  EXPECT_EQ(f.replica->anchor(), bytesOf("a1"));
  // This change run starts from "a1". The extension answers with the whole set, so f0 arrives and
  // the anchor becomes "a2".
  updater->signal();
  f.reports.waitForRuns(2);
  EXPECT_TRUE(f.replica->child(f.inode("w1"), "0.txt"));
  EXPECT_EQ(f.replica->anchor(), bytesOf("a2"));
}

TEST(ReplicaUpdater, AKnownAnchorStartsWithItsChanges) {
  UpdaterFixture f;
  // An anchor "a0" makes the updater begin with changes instead of a listing. The seed lacks c.txt
  // and includes "gone", so both an addition and a deletion are checked.
  f.replica->replaceWorkingSet(test::snapshots({folder("w1", root, "Work"), file("f1", "w1", "a.txt"),
                                                file("f2", "w1", "b.txt"), file("gone", "w1", "x.txt")}),
                               bytesOf("a0"));
  f.extension->setDeleted({"gone"});
  auto updater = f.start();
  auto runs = f.reports.waitForRuns(1);
  EXPECT_EQ(runs[0].kind, RunKind::changes);
  EXPECT_EQ(runs[0].error, nullptr);
  EXPECT_EQ(f.extension->listings(), 0);
  EXPECT_EQ(f.extension->changesFrom(), std::vector<SyncAnchor>{bytesOf("a0")});
  // Both rounds (more was coming after the first) land as one change list.
  EXPECT_EQ(f.replica->anchor(), bytesOf("a1"));
  ASSERT_EQ(f.reports.changes().size(), 1u);
  const auto changes = f.reports.changes()[0];
  // A deletion carries the parent's inode, the item's inode and the name it had.
  EXPECT_EQ(changes.deleted, (std::vector<Deletion>{{f.inode("w1"), f.inode("gone"), "x.txt"}}));
  EXPECT_EQ(changes.listingsChanged, std::vector<Inode>{f.inode("w1")});
  EXPECT_TRUE(f.replica->child(f.inode("w1"), "c.txt"));
}

TEST(ReplicaUpdater, AnExpiredAnchorFallsBackToAFullListing) {
  UpdaterFixture f;
  f.replica->replaceWorkingSet(test::snapshots({folder("w1", root, "Work"), file("stale", "w1", "s.txt")}),
                               bytesOf("a0"));
  // In expire mode every change enumeration ends in syncAnchorExpired. The updater then lists the
  // whole set, and "stale", absent from it, leaves the replica.
  f.extension->setChanges(test::ScriptedExtension::Changes::expire);
  auto updater = f.start();
  auto runs = f.reports.waitForRuns(1);
  EXPECT_EQ(runs[0].kind, RunKind::full);
  EXPECT_EQ(runs[0].error, nullptr);
  EXPECT_EQ(f.extension->changeRuns(), 1);
  EXPECT_EQ(f.extension->listings(), 1);
  EXPECT_FALSE(f.replica->item(f.inode("stale")));
  EXPECT_EQ(f.replica->anchor(), bytesOf("a1"));
}

TEST(ReplicaUpdater, AFailedRunChangesNothingAndTheNextSignalRetries) {
  UpdaterFixture f;
  f.replica->replaceWorkingSet(test::snapshots({folder("w1", root, "Work")}), bytesOf("a0"));
  // In fail mode the enumeration ends with a server-unreachable error. The run carries that error,
  // while the replica keeps "a0" and reports no changes.
  f.extension->setChanges(test::ScriptedExtension::Changes::fail);
  auto updater = f.start();
  auto runs = f.reports.waitForRuns(1);
  EXPECT_EQ(identity(runs[0].error), (ErrorIdentity{fileProviderErrorDomain, -1004}));
  EXPECT_EQ(f.replica->anchor(), bytesOf("a0"));
  EXPECT_TRUE(f.reports.changes().empty());

  f.extension->setChanges(test::ScriptedExtension::Changes::answer);
  updater->signal();
  runs = f.reports.waitForRuns(2);
  EXPECT_EQ(runs[1].error, nullptr);
  // The retry starts again from "a0", which shows the failed run stored no anchor.
  EXPECT_EQ(f.extension->changesFrom(), (std::vector<SyncAnchor>{bytesOf("a0"), bytesOf("a0")}));
  EXPECT_EQ(f.replica->anchor(), bytesOf("a1"));
}

TEST(ReplicaUpdater, SignalsDuringARunMakeExactlyOneMore) {
  UpdaterFixture f;
  f.replica->replaceWorkingSet(test::snapshots({folder("w1", root, "Work")}), bytesOf("a0"));
  // hold parks each first-round change enumeration until answerHeld, keeping the construction's
  // run busy while the signals arrive.
  f.extension->setChanges(test::ScriptedExtension::Changes::hold);
  auto updater = f.start();
  // The first run waits for its answer while three signals come.
  updater->signal();
  updater->signal();
  const std::uint64_t last = updater->signal();
  // Runs are numbered from one for the construction's run, so three signals give 2, 3 and 4.
  EXPECT_EQ(last, 4u);  // the construction's run was the first
  // The first answer releases the construction's run, the second the single run made for all three
  // signals.
  f.extension->answerHeld();
  f.extension->answerHeld();
  auto runs = f.reports.waitForRuns(2);
  EXPECT_FALSE(runs[0].idle);
  EXPECT_TRUE(runs[1].idle);
  // Only the second run started after every signal.
  EXPECT_EQ(runs[1].covers, last);
  EXPECT_EQ(f.extension->changeRuns(), 2);
  // The second run starts from "a1", the anchor the first run stored.
  EXPECT_EQ(f.extension->changesFrom(), (std::vector<SyncAnchor>{bytesOf("a0"), bytesOf("a1")}));
}

}  // namespace
}  // namespace orvane::fileprovider::host
