// Both programs use the same defaults file at once. These tests run the other writer in a forked
// process, since the lock and the atomic replacement only matter between processes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/defaults/UserDefaults.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/defaults/PrintRead.h"

namespace orvane::defaults {
namespace {

using Strings = std::vector<std::string>;

// Runs body in a child process; its exit status is 0 when body returned without throwing.
pid_t forkRunning(const std::function<void()>& body) {
  // In the child, an exception from body becomes exit status 1, and _exit skips atexit handlers
  // and stdio flushing; the parent gets the pid, or -1 when fork fails, which the callers'
  // ASSERT_GT catches.
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 0;
    try {
      body();
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  return pid;
}

// Blocks until the child ends; gives -1 if waitpid fails or the child died from a signal instead
// of exiting.
int exitStatusOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// numbered("first-", 3) gives first-0, first-1 and first-2.
Strings numbered(const std::string& prefix, int count) {
  Strings out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(ConcurrentWriters, ReaderAlwaysSeesOneWholeValueWhileAnotherProcessReplacesIt) {
  orvane::testing::ScratchDirectory scratch;
  const UserDefaults defaults = UserDefaults::suite(scratch.path());
  // Lists of 10,000 entries make each write large, so a reader that met a half-written file would
  // get a list that is neither.
  const Strings first = numbered("first-", 10'000);
  const Strings second = numbered("second-", 10'000);
  defaults.set("list", first);

  const pid_t writer = forkRunning([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (bool useSecond = true; std::chrono::steady_clock::now() < end; useSecond = !useSecond) {
      defaults.set("list", useSecond ? second : first);
    }
  });
  ASSERT_GT(writer, 0);

  int reads = 0, sawFirst = 0, sawSecond = 0, torn = 0;
  int writerStatus = 0;
  pid_t finished = 0;
  // Reads continue until the writer exits, polled with WNOHANG so the loop never blocks; an absent
  // or unreadable read counts as torn too.
  do {
    const auto read = defaults.stringList("list");
    ++reads;
    if (read.value == first) {
      ++sawFirst;
    } else if (read.value == second) {
      ++sawSecond;
    } else {
      ++torn;
    }
    finished = ::waitpid(writer, &writerStatus, WNOHANG);
  } while (finished == 0);
  ASSERT_EQ(finished, writer);
  EXPECT_TRUE(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_GT(sawFirst, 0);
  EXPECT_GT(sawSecond, 0);
}

TEST(ConcurrentWriters, IncrementsFromTwoProcessesAreNeverLost) {
  constexpr int perProcess = 200;
  orvane::testing::ScratchDirectory scratch;
  const UserDefaults defaults = UserDefaults::suite(scratch.path());
  const auto incrementMany = [&] {
    for (int i = 0; i < perProcess; ++i) {
      // Each update reads, changes and writes the whole object in one call; a missing counter
      // starts from 0.
      defaults.update([](json::Value& all) { all["counter"] = all.value("counter", std::int64_t{0}) + 1; });
    }
  };

  const pid_t other = forkRunning(incrementMany);
  ASSERT_GT(other, 0);
  incrementMany();
  EXPECT_EQ(exitStatusOf(other), 0);
  // Two processes doing 200 each must leave exactly 400, so no increment was overwritten by the
  // other process.
  EXPECT_EQ(defaults.int64("counter"), Read<std::int64_t>::of(2 * perProcess));
}

}  // namespace
}  // namespace orvane::defaults
