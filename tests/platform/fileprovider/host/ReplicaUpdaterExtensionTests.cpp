// The updater over the real extension, which lists from the mirror database and reports its whole
// working set again on every anchor change: the replica must turn that into the few changes that
// really happened.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>

#include "platform/fileprovider/host/ReplicaUpdater.h"
#include "tests/fileprovider/ExtensionFixture.h"
#include "tests/platform/fileprovider/host/TestItems.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;
using fp::host::Inode;

// Collects what the updater reports from its own thread; both callbacks lock mutex, and each run
// wakes waitFor.
struct Runs {
  std::mutex mutex;  // guards the fields below
  std::condition_variable arrived;
  std::vector<fp::host::ReplicaUpdater::Run> runs;
  std::vector<fp::host::ReplicaChanges> changes;

  // Waits up to 30 seconds for at least count runs and returns a copy. On timeout it throws, so a
  // stalled updater fails the test instead of hanging it.
  std::vector<fp::host::ReplicaUpdater::Run> waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return runs.size() >= count; })) {
      throw std::runtime_error("runs missing");
    }
    return runs;
  }
};

TEST(ReplicaUpdaterOverTheExtension, RemoteChangesReachTheReplica) {
  ExtensionFixture f;
  auto db = f.openDatabase();
  auto versioned = [](SyncItem s, std::string version) {
    s.activeVersionId = std::move(version);
    return s;
  };
  // The mirror and its cursor are seeded before the extension starts, so the first run lists this
  // tree.
  db->upsert({row("w1", std::nullopt, "workspace", "Work"), row("d1", "w1", "folder", "Docs"),
              versioned(row("f1", "d1", "file", "a.txt"), "v1"), versioned(row("f2", "d1", "file", "b.txt"), "v1"),
              row("f3", "w1", "file", "c.txt"), row("f5", "w1", "file", "e.txt")});
  db->setCursor(ExtensionFixture::domain, "c1");
  f.start();

  auto replica = std::make_shared<fp::host::Replica>(f.home.path() / "replica.sqlite", f.home.path() / "staging");
  auto runs = std::make_shared<Runs>();
  // The first callback receives each batch of replica changes, the second each finished run.
  fp::host::ReplicaUpdater updater(
      f.host.extension(ExtensionFixture::domain), replica,
      [runs](const fp::host::ReplicaChanges& c) {
        std::lock_guard lock(runs->mutex);
        runs->changes.push_back(c);
      },
      [runs](const fp::host::ReplicaUpdater::Run& r) {
        std::lock_guard lock(runs->mutex);
        runs->runs.push_back(r);
        runs->arrived.notify_all();
      });
  // The first run is the initial load; it must end without an error.
  auto first = runs->waitFor(1);
  ASSERT_EQ(first[0].error, nullptr);
  auto inode = [&](const std::string& id) { return replica->inodeOf(id).value(); };
  EXPECT_EQ(replica->path(inode("f1")), "Work/Docs/a.txt");

  // On the service: a rename, a move, a new file, a new version and a deletion.
  auto later = [](SyncItem s) {
    s.remoteUpdatedAt = "2026-02-01T00:00:00Z";
    return s;
  };
  auto renamed = later(versioned(row("f1", "d1", "file", "z.txt"), "v1"));
  db->upsert({renamed, later(row("f3", "d1", "file", "c.txt")), row("f4", "w1", "file", "n.txt"),
              later(versioned(row("f2", "d1", "file", "b.txt"), "v2"))});
  // f5 is deleted and tombstoned, and the cursor moves to "c2" before the updater is signalled.
  db->deleteItems({"f5"});
  db->rememberTombstone(ExtensionFixture::domain, "f5");
  db->setCursor(ExtensionFixture::domain, "c2");
  updater.signal();
  auto second = runs->waitFor(2);
  ASSERT_EQ(second[1].error, nullptr);
  // The second run applies changes rather than replacing the working set.
  EXPECT_EQ(second[1].kind, fp::host::ReplicaUpdater::Run::Kind::changes);

  // The lock is held while the collected changes are read.
  std::lock_guard lock(runs->mutex);
  ASSERT_EQ(runs->changes.size(), 2u);
  const auto& changes = runs->changes[1];
  // The lists are sorted; inode numbers follow the order the extension listed in.
  auto sorted = [](auto v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // f3 moved out of w1 and f1 was renamed in d1, so both old names are gone.
  EXPECT_EQ(changes.namesGone, sorted(std::vector<fp::host::Entry>{{inode("w1"), "c.txt"}, {inode("d1"), "a.txt"}}));
  EXPECT_EQ(changes.deleted, (std::vector<fp::host::Deletion>{{inode("w1"), inode("f5"), "e.txt"}}));
  // Only f2's new version counts as content; the new file f4 shows only through w1's listing.
  EXPECT_EQ(changes.contentChanged, std::vector<Inode>{inode("f2")});
  EXPECT_EQ(changes.attributesChanged, sorted(std::vector<Inode>{inode("f1"), inode("f3")}));
  EXPECT_EQ(changes.listingsChanged, sorted(std::vector<Inode>{inode("w1"), inode("d1")}));
  EXPECT_EQ(replica->path(inode("f1")), "Work/Docs/z.txt");
  EXPECT_EQ(replica->path(inode("f4")), "Work/n.txt");
  EXPECT_EQ(replica->path(inode("f3")), "Work/Docs/c.txt");
}

}  // namespace
}  // namespace orvane::test
