/*
 * Tests a notification centre rooted at a folder, where observers registered with observe() are
 * called when a name is posted, either by this process or by a separately spawned peer program.
 * The returned Observation token stops further calls when it is ended or replaced. Calls counts
 * handler invocations under a mutex, so the test thread can wait for asynchronous delivery with a
 * 20-second limit. Peer spawns the peer program, reads its one-byte progress reports from a pipe,
 * and reaps it on finish() or destruction. Further tests check which names are refused and where
 * the application-group centre lives.
 */
#include "platform/distributed/NotificationCenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/container/Container.h"
#include "platform/distributed/NotificationCenterError.h"
#include "tests/platform/container/ScratchHome.h"

// The spawned peer is given this process's environment through posix_spawn.
extern char** environ;

namespace orvane::distributed {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchDirectory;
using orvane::testing::ScratchHome;
using namespace std::chrono_literals;

// Calls of one handler; a reader waits until a count is reached, with a time limit for failures.
class Calls {
 public:
  // The returned function captures this, so the Calls object must outlive every observation
  // holding it; the tests declare Calls before the tokens, so the tokens are destroyed first.
  std::function<void()> handler() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      // Wakes any reach() waiter so it rechecks its predicate against the new count.
      changed_.notify_all();
    };
  }
  bool reach(int count) {
    std::unique_lock lock(mutex_);
    // Returns false only when the count is still short after 20 seconds, so a lost notification
    // fails the test instead of hanging it.
    return changed_.wait_for(lock, 20s, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// The test's peer program (SignalPeer.cpp) in a process of its own, its stdout on a pipe.
class Peer {
 public:
  Peer(const char* mode, const fs::path& container, const std::string& name) {
    int out[2];
    // Both ends are close-on-exec, but the adddup2 copy onto stdout does not carry that flag, so
    // the child keeps only its stdout. If the pipe cannot be made, nothing is spawned and pid_
    // stays -1.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // posix_spawn takes a path without searching PATH, so ORVANE_SIGNAL_PEER must name the
    // executable itself.
    std::string arguments[] = {ORVANE_SIGNAL_PEER, mode, container.string(), name};
    // argv needs mutable char pointers into strings that stay alive through the spawn, ended by
    // nullptr.
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(), nullptr};
    // The pid is reset on failure so that finish() reports false instead of waiting on an
    // unspecified value.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
  }
  ~Peer() {
    finish();
    if (output_ >= 0) ::close(output_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The next byte it wrote, within the time limit; 0 without one.
  char read() const {
    pollfd p{output_, POLLIN, 0};
    char byte = 0;
    // Returns 0 when the 20-second poll times out or fails, and also at end of file, where read
    // yields 0.
    if (::poll(&p, 1, 20000) != 1 || ::read(output_, &byte, 1) != 1) return 0;
    return byte;
  }

  // Waits for it to end: true when it exited 0.
  bool finish() {
    // Covers both a peer that was never spawned and one already reaped, so the destructor's call
    // after an explicit finish() returns at once.
    if (pid_ <= 0) return false;
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A peer killed by a signal, or one exiting with a non-zero code, counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

TEST(NotificationCenter, ObserversAddedAndRemovedHearPostsOfAnotherProcess) {
  ScratchDirectory scratch;
  const NotificationCenter center(scratch.path());
  // Each post spawns a peer and waits for it to exit 0. The ASSERT inside the lambda returns only
  // from the lambda, not from the test.
  auto postElsewhere = [&](const char* name) { ASSERT_TRUE(Peer("post", scratch.path(), name).finish()); };

  Calls first, second, other;
  Observation firstToken = center.observe("a", first.handler());
  Observation secondToken = center.observe("a", second.handler());
  Observation otherToken = center.observe("b", other.handler());

  postElsewhere("a");
  ASSERT_TRUE(first.reach(1));
  ASSERT_TRUE(second.reach(1));

  // After end(), posting "a" again must reach second (count 2) while first stays at 1.
  firstToken.end();
  EXPECT_FALSE(firstToken.active());
  postElsewhere("a");
  ASSERT_TRUE(second.reach(2));
  EXPECT_EQ(first.count(), 1) << "an ended observer is not called again";

  // Assigning an empty Observation ends the old one, so second stays at 2 after the later posts.
  secondToken = Observation();  // dropping the token ends it too
  Calls third;
  Observation thirdToken = center.observe("a", third.handler());
  // Posting "b" then "a" should reach other and the newly added third, but not the two ended
  // observers.
  postElsewhere("b");
  postElsewhere("a");
  ASSERT_TRUE(other.reach(1));
  ASSERT_TRUE(third.reach(1));
  EXPECT_EQ(first.count(), 1);
  EXPECT_EQ(second.count(), 2);
}

TEST(NotificationCenter, AnotherProcessHearsOurPost) {
  ScratchDirectory scratch;
  Peer peer("observe", scratch.path(), "app.orvane.desktop.transferStaged");
  // The peer writes 'r' only once it is observing, so our post cannot happen before its observer
  // exists.
  ASSERT_EQ(peer.read(), 'r');
  NotificationCenter(scratch.path()).post("app.orvane.desktop.transferStaged");
  EXPECT_EQ(peer.read(), 'h');
  EXPECT_TRUE(peer.finish());
}

TEST(NotificationCenter, AHandlerMayEndItsOwnObservation) {
  ScratchDirectory scratch;
  const NotificationCenter center(scratch.path());
  Calls calls;
  // The token is declared before the handler so that the handler can end its own observation from
  // inside the call without that deadlocking.
  Observation token;
  token = center.observe("a", [&, count = calls.handler()] {
    token.end();
    count();
  });
  center.post("a");
  ASSERT_TRUE(calls.reach(1));
  EXPECT_FALSE(token.active());
}

TEST(NotificationCenter, RefusesNamesThatAreNotOneFileName) {
  ScratchDirectory scratch;
  const NotificationCenter center(scratch.path() / "group");
  const std::string refused[] = {"", ".", "..", "a/b", "../a", "/a", std::string("a\0b", 3), std::string(256, 'x')};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    try {
      center.post(name);
      ADD_FAILURE() << "post accepted it";
    } catch (const NotificationCenterError& error) {
      EXPECT_EQ(error.kind, NotificationCenterError::Kind::invalidName);
    }
    try {
      auto token = center.observe(name, [] {});
      ADD_FAILURE() << "observe accepted it";
    } catch (const NotificationCenterError& error) {
      EXPECT_EQ(error.kind, NotificationCenterError::Kind::invalidName);
    }
  }
  // Zero entries means that not even the "group" folder was created for refused names.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 0)
      << "nothing was created for a refused name";

  // The accepted names are the limits just inside the refused ones: 255 bytes, a leading dot, and
  // a space.
  for (const std::string& name : {std::string(255, 'x'), std::string(".hidden"), std::string("a b")}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(center.post(name));
    // A post leaves a regular file named after the notification in folder().
    EXPECT_TRUE(fs::is_regular_file(center.folder() / name));
  }
}

TEST(NotificationCenter, LivesInTheApplicationGroupContainer) {
  ScratchHome home;
  const auto center = NotificationCenter::forAppGroup("K4TZ9QW2LP.app.orvane.desktop");
  EXPECT_EQ(center.folder(), *container::groupContainerPath("K4TZ9QW2LP.app.orvane.desktop") / "signals");

  // With ORVANE_HOME unset there is no group container, so forAppGroup must throw noContainer.
  testing::ScopedEnvironment noHome({{"ORVANE_HOME", std::nullopt}});
  try {
    NotificationCenter::forAppGroup("K4TZ9QW2LP.app.orvane.desktop");
    ADD_FAILURE() << "a centre without a container";
  } catch (const NotificationCenterError& error) {
    EXPECT_EQ(error.kind, NotificationCenterError::Kind::noContainer);
  }
}

}  // namespace
}  // namespace orvane::distributed
