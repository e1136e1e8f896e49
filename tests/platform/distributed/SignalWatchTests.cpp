/*
 * Tests SignalWatch, which watches a folder for one file name and reports from next() whether the
 * pending events included that name, or nullopt once stopped. Posts go through a
 * NotificationCenter on the same folder, so the watch sees the files post() writes. Other cases
 * write, rename or merely open files directly. The remaining tests check that stop() wakes a
 * blocked reader and that a missing folder is created with mode 0700.
 */
#include "platform/distributed/SignalWatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include "platform/distributed/NotificationCenter.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::distributed {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchDirectory;
using namespace std::chrono_literals;

// Every step leaves an event in the queue before next() runs, so each next() returns at once.
TEST(SignalWatch, ReactsToItsNameClosedAfterWritingOrMovedIn) {
  ScratchDirectory scratch;
  const NotificationCenter center(scratch.path());
  SignalWatch watch(center.folder(), "a");
  const fs::path folder = center.folder();
  // Each post returns a closure, so that cases can list their steps without running them when the
  // table is built.
  auto post = [&](const char* name) { return [&center, name] { center.post(name); }; };

  struct Case {
    const char* name;
    std::vector<std::function<void()>> steps;
    bool named;
  };
  // All cases share one watch and run in order, so state carries over. For example, "moved away"
  // relies on the file "a" left by earlier posts. "read without writing" adds a post of "b" so
  // that next() has an event to return, and it must report false.
  const Case cases[] = {
      {"another name", {post("b")}, false},
      {"a name that only starts with it", {post("ab")}, false},
      {"the name", {post("a")}, true},
      // The case after this one sees nothing of these posts: both were read together.
      {"posts together", {post("a"), post("a"), post("a")}, true},
      {"nothing left over, another name", {post("b")}, false},
      {"written elsewhere and moved in",
       {[&] { std::ofstream(folder / "a.tmp") << "x"; }, [&] { fs::rename(folder / "a.tmp", folder / "a"); }},
       true},
      {"read without writing",
       {[&] { ::close(::open((folder / "a").c_str(), O_RDONLY | O_CLOEXEC)); }, post("b")},
       false},
      {"moved away", {[&] { fs::rename(folder / "a", folder / "c"); }}, false},
      {"posted again after moving away", {post("a")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& step : c.steps) step();
    // next() is expected to say whether any event since the previous call concerned exactly "a".
    EXPECT_EQ(watch.next(), std::optional<bool>(c.named));
  }
}

TEST(SignalWatch, StopWakesAWaitingReader) {
  ScratchDirectory scratch;
  SignalWatch watch(scratch.path() / "signals", "a");
  // The reader thread blocks in next() until stop() is called on the same watch.
  auto reader = std::async(std::launch::async, [&] { return watch.next(); });
  watch.stop();
  ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(reader.get(), std::nullopt);
  EXPECT_EQ(watch.next(), std::nullopt) << "a stopped watch stays stopped";
}

TEST(SignalWatch, CreatesAMissingFolderPrivately) {
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "group" / "signals";
  SignalWatch watch(folder, "a");
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask keeps the permission, setuid, setgid and sticky bits, so anything beyond owner rwx
  // fails the check.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace orvane::distributed
