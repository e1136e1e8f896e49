// Defaults written behind: the caller never waits for the suite's lock, reads see queued writes at
// once and in order, the writes land once the lock is free, and a write that fails is logged.

#include "platform/defaults/WriteBehind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "platform/coordination/FileLock.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/defaults/PrintRead.h"

namespace orvane::defaults {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Every queued write that fails is logged with "could not write: " in front of the error, which
// the failure test relies on when it checks the captured message's prefix.
std::shared_ptr<WriteBehind> makeWriteBehind() {
  return std::make_shared<WriteBehind>(log::Logger("app.orvane.desktop", "test"), "could not write: ");
}

TEST(WriteBehind, WritesReturnWhileTheLockIsHeldReadBackInOrderAndLandOnceItIsFree) {
  orvane::testing::ScratchDirectory scratch;
  const UserDefaults onDisk = UserDefaults::suite(scratch.path());
  onDisk.set("kept", "before");
  onDisk.set("gone", true);
  auto writes = makeWriteBehind();
  const UserDefaults suite = onDisk.writingBehind(writes);

  // The lock file sits next to the suite's own file with ".lock" appended; holding it exclusively
  // from here makes the suite look busy to the write-behind queue.
  auto file = onDisk.file();
  file += ".lock";
  std::optional<coordination::FileLock> otherProgram;
  otherProgram.emplace(file, coordination::FileLock::Mode::exclusive);
  const auto start = std::chrono::steady_clock::now();
  // All four writes go through the write-behind view while the lock is held, so each one can only
  // be queued, not written to disk.
  suite.set("list", Strings{"a"});
  suite.set("list", Strings{"a", "b"});
  suite.remove("gone");
  // The update sees the queued state, where "count" is absent, so it reads the default 0 and
  // stores 1. The later file check proves the update ran only once.
  suite.update([](json::Value& all) { all["count"] = all.value("count", std::int64_t{0}) + 1; });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "no write waits for the lock";

  EXPECT_EQ(suite.stringList("list"), Read<Strings>::of({"a", "b"})) << "the last write wins";
  EXPECT_EQ(suite.boolean("gone"), Read<bool>::absent());
  EXPECT_EQ(suite.int64("count"), Read<std::int64_t>::of(1));
  EXPECT_EQ(suite.string("kept"), Read<std::string>::of("before"));
  // Reads through onDisk bypass the queue, so this shows the file itself is still unchanged while
  // the lock is held.
  EXPECT_EQ(onDisk.stringList("list"), Read<Strings>::absent()) << "nothing landed under the lock";

  // The lock is freed before flush(), so the flush can land the queue instead of waiting on the
  // lock.
  otherProgram.reset();
  writes->flush();
  EXPECT_EQ(onDisk.stringList("list"), Read<Strings>::of({"a", "b"}));
  EXPECT_EQ(onDisk.boolean("gone"), Read<bool>::absent());
  EXPECT_EQ(onDisk.int64("count"), Read<std::int64_t>::of(1)) << "the update ran once on the file";
}

// The queue is dropped while another holder still has the lock, and a thread frees the lock 50 ms
// later. For the flag to be on disk after the block, the drop has to wait for the lock and land
// the queue rather than discard it.
TEST(WriteBehind, TheLastOwnerLandsWhatIsQueued) {
  orvane::testing::ScratchDirectory scratch;
  const UserDefaults onDisk = UserDefaults::suite(scratch.path());
  auto file = onDisk.file();
  file += ".lock";
  std::optional<coordination::FileLock> otherProgram;
  otherProgram.emplace(file, coordination::FileLock::Mode::exclusive);
  {
    auto writes = makeWriteBehind();
    onDisk.writingBehind(writes).set("flag", true);
    std::thread release([&] {
      std::this_thread::sleep_for(50ms);
      otherProgram.reset();
    });
    writes.reset();
    release.join();
  }
  EXPECT_EQ(onDisk.boolean("flag"), Read<bool>::of(true));
}

TEST(WriteBehind, AFailedWriteIsLoggedAndReadsSeeTheFileAgain) {
  orvane::testing::ScratchDirectory scratch;
  // A regular file now sits at the path the suite will use as its folder, so creating the suite's
  // file there fails.
  std::ofstream(scratch.path() / "not-a-folder") << "x";
  auto writes = makeWriteBehind();
  const UserDefaults suite = UserDefaults::suite(scratch.path() / "not-a-folder").writingBehind(writes);
  log::ScopedCapture capture;

  suite.set("flag", true);
  writes->flush();
  // After the failed write, the queued value is gone and reads fall back to the file, which holds
  // nothing.
  EXPECT_EQ(suite.boolean("flag"), Read<bool>::absent());
  ASSERT_EQ(capture.sink().messages().size(), 1u);
  EXPECT_EQ(capture.sink().messages()[0].rfind("could not write: cannot create ", 0), 0u)
      << capture.sink().messages()[0];

  // A value the suite cannot store throws from set() right away, even on the write-behind view,
  // instead of failing later in the queue.
  try {
    suite.set("name", std::string("\xff"));
    FAIL() << "a value that cannot be written is refused at once";
  } catch (const DefaultsError& e) {
    EXPECT_EQ(e.kind, DefaultsError::Kind::invalidValue);
  }
  // A suite with an empty path is also refused at the call, not queued.
  EXPECT_THROW(UserDefaults(std::filesystem::path()).writingBehind(writes).set("flag", true), DefaultsError);
}

}  // namespace
}  // namespace orvane::defaults
