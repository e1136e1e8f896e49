/*
 * Tests KernelInvalidation, which queues kernel cache notifications and sends them from its own
 * thread through a KernelNotifications set of callbacks. It also tests InodeLookups, which counts
 * references to inodes. Recorder turns each callback into a text line, so a test can compare the
 * order in which notifications were sent. The first test blocks the sending thread on one
 * notification so later ones pile up and can be merged or dropped before sending. The second test
 * checks that destroying the invalidation still sends what is queued.
 */
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <vector>

#include "platform/fileprovider/host/fuse/InodeLookups.h"
#include "platform/fileprovider/host/fuse/KernelInvalidation.h"

namespace orvane::fileprovider::host {
namespace {

struct Recorder {
  // Guards sent, because the callbacks run on the invalidation's thread while the test reads the
  // list.
  std::mutex mutex;
  std::vector<std::string> sent;
  void record(std::string line) {
    std::lock_guard lock(mutex);
    sent.push_back(std::move(line));
  }
  KernelNotifications notifications() {
    return {
        .invalidateEntry = [this](fuse_ino_t parent, const std::string& name) {
          record("entry " + std::to_string(parent) + "/" + name);
        },
        .deleteEntry = [this](fuse_ino_t parent, fuse_ino_t child, const std::string& name) {
          record("delete " + std::to_string(parent) + "/" + name + "=" + std::to_string(child));
        },
        .invalidateInode = [this](fuse_ino_t ino, bool withData) {
          record("inode " + std::to_string(ino) + (withData ? " data" : ""));
        },
    };
  }
};

TEST(KernelInvalidation, MergesPerEntryAndSkipsWhatTheKernelNeverSaw) {
  Recorder recorder;
  InodeLookups lookups;
  for (fuse_ino_t ino : {2, 3, 4}) lookups.add(ino);
  // Hold the thread on its first notification so the rest pile up behind it.
  std::latch holding(1), release(1);
  auto notifications = recorder.notifications();
  auto entry = notifications.invalidateEntry;
  // Wraps the recorded callback: the notification for "first" signals holding and then waits on
  // release, keeping the sender busy until every later call has been queued.
  notifications.invalidateEntry = [&](fuse_ino_t parent, const std::string& name) {
    if (name == "first") {
      holding.count_down();
      release.wait();
    }
    entry(parent, name);
  };
  // The second argument decides whether the kernel knows an inode; here it asks InodeLookups, so
  // 99 and 98, never added, are filtered out.
  KernelInvalidation invalidation(notifications, [&](fuse_ino_t ino) { return lookups.known(ino); });

  invalidation.nameChanged(FUSE_ROOT_ID, "first");
  holding.wait();
  invalidation.nameChanged(2, "old.txt");
  invalidation.nameChanged(2, "old.txt");
  invalidation.attributesChanged(3, false);
  invalidation.attributesChanged(3, true);
  invalidation.attributesChanged(3, false);
  invalidation.nameChanged(2, "gone.txt");
  invalidation.deleted(2, 4, "gone.txt");
  invalidation.attributesChanged(99, true);     // never looked up
  invalidation.nameChanged(98, "inside.txt");  // a folder the kernel never listed
  release.count_down();
  // The test reads the list right after flush, so everything queued must have been sent by the
  // time flush returns.
  invalidation.flush();

  std::lock_guard lock(recorder.mutex);
  // Traced from the calls above: the two identical old.txt entries become one; the three changes
  // on inode 3 become one with data, since one of them asked for it; the gone.txt name change is
  // replaced by its delete; 99 and 98 send nothing; and the delete goes out before the old.txt
  // entry even though it was queued after it.
  EXPECT_EQ(recorder.sent, (std::vector<std::string>{"entry 1/first", "delete 2/gone.txt=4", "entry 2/old.txt",
                                                     "inode 3 data"}));
}

TEST(KernelInvalidation, SendsWhatIsQueuedBeforeStopping) {
  Recorder recorder;
  {
    // Every inode counts as known here, so nothing is filtered and only the send on destruction is
    // tested.
    KernelInvalidation invalidation(recorder.notifications(), [](fuse_ino_t) { return true; });
    invalidation.attributesChanged(5, false);
  }
  EXPECT_EQ(recorder.sent, std::vector<std::string>{"inode 5"});
}

// add counts one reference and forget(ino, n) drops n of them, returning true only when the last
// goes; the root is known without ever being added.
TEST(InodeLookups, AnInodeLivesUntilEveryReferenceIsForgotten) {
  InodeLookups lookups;
  lookups.add(7);
  lookups.add(7);
  EXPECT_FALSE(lookups.forget(7, 1));
  EXPECT_TRUE(lookups.known(7));
  EXPECT_TRUE(lookups.forget(7, 1));
  EXPECT_FALSE(lookups.known(7));
  EXPECT_TRUE(lookups.known(FUSE_ROOT_ID));
}

}  // namespace
}  // namespace orvane::fileprovider::host
