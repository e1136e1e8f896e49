#include "platform/distributed/NotificationCenter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/container/Container.h"
#include "platform/distributed/NotificationCenterError.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::distributed {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchDirectory;
using orvane::testing::ScratchHome;
using namespace std::chrono_literals;

// Calls of one handler; a reader waits until a count is reached, with a time limit for failures.
class Calls {
 public:
  std::function<void()> handler() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool reach(int count) {
    std::unique_lock lock(mutex_);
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

// Runs body in a forked process and returns its exit status; the body's result is the exit code.
int inAnotherProcess(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One byte from fd within the time limit, or 0.
char readByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  if (::poll(&p, 1, 20000) != 1 || ::read(fd, &byte, 1) != 1) return 0;
  return byte;
}

TEST(NotificationCenter, ObserversAddedAndRemovedHearPostsOfAnotherProcess) {
  ScratchDirectory scratch;
  const NotificationCenter center(scratch.path());
  auto postElsewhere = [&](const char* name) {
    ASSERT_EQ(inAnotherProcess([&] {
                NotificationCenter(scratch.path()).post(name);
                return 0;
              }),
              0);
  };

  Calls first, second, other;
  Observation firstToken = center.observe("a", first.handler());
  Observation secondToken = center.observe("a", second.handler());
  Observation otherToken = center.observe("b", other.handler());

  postElsewhere("a");
  ASSERT_TRUE(first.reach(1));
  ASSERT_TRUE(second.reach(1));

  firstToken.end();
  EXPECT_FALSE(firstToken.active());
  postElsewhere("a");
  ASSERT_TRUE(second.reach(2));
  EXPECT_EQ(first.count(), 1) << "an ended observer is not called again";

  secondToken = Observation();  // dropping the token ends it too
  Calls third;
  Observation thirdToken = center.observe("a", third.handler());
  postElsewhere("b");
  postElsewhere("a");
  ASSERT_TRUE(other.reach(1));
  ASSERT_TRUE(third.reach(1));
  EXPECT_EQ(first.count(), 1);
  EXPECT_EQ(second.count(), 2);
}

TEST(NotificationCenter, AnotherProcessHearsOurPost) {
  ScratchDirectory scratch;
  int ready[2], heard[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(heard), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    Calls calls;
    Observation token = NotificationCenter(scratch.path()).observe("app.orvane.desktop.transferStaged", calls.handler());
    const bool reached = ::write(ready[1], "r", 1) == 1 && calls.reach(1);
    token.end();
    ::_exit(reached && ::write(heard[1], "h", 1) == 1 ? 0 : 1);
  }
  ASSERT_EQ(readByte(ready[0]), 'r');
  NotificationCenter(scratch.path()).post("app.orvane.desktop.transferStaged");
  EXPECT_EQ(readByte(heard[0]), 'h');
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], heard[0], heard[1]}) ::close(fd);
}

TEST(NotificationCenter, AHandlerMayEndItsOwnObservation) {
  ScratchDirectory scratch;
  const NotificationCenter center(scratch.path());
  Calls calls;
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
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 0)
      << "nothing was created for a refused name";

  for (const std::string& name : {std::string(255, 'x'), std::string(".hidden"), std::string("a b")}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(center.post(name));
    EXPECT_TRUE(fs::is_regular_file(center.folder() / name));
  }
}

TEST(NotificationCenter, LivesInTheApplicationGroupContainer) {
  ScratchHome home;
  const auto center = NotificationCenter::forAppGroup("K4TZ9QW2LP.app.orvane.desktop");
  EXPECT_EQ(center.folder(), *container::groupContainerPath("K4TZ9QW2LP.app.orvane.desktop") / "signals");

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
