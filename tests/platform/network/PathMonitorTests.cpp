#include "platform/network/PathMonitor.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "RouteChanges.h"
#include "platform/network/PathMonitorError.h"

namespace orvane::network {
namespace {

using namespace std::chrono_literals;

// The updates a handler received, in order; a reader waits for the next with a time limit.
class Updates {
 public:
  void received(PathStatus status, bool onQueue) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    if (!onQueue) ++offQueue_;
    changed_.notify_all();
  }
  std::optional<PathStatus> next() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [&] { return !statuses_.empty(); })) return std::nullopt;
    const PathStatus status = statuses_.front();
    statuses_.pop_front();
    return status;
  }
  size_t waiting() {
    std::lock_guard lock(mutex_);
    return statuses_.size();
  }
  int offQueue() {
    std::lock_guard lock(mutex_);
    return offQueue_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PathStatus> statuses_;
  int offQueue_ = 0;
};

void waitForQueue(SerialQueue& queue) {
  auto passed = std::make_shared<std::promise<void>>();
  queue.async([passed] { passed->set_value(); });
  passed->get_future().wait();
}

// Runs in a fresh network namespace, where only the loopback link exists, down, without routes.
void followTheDefaultRoute() {
  const int lo = static_cast<int>(if_nametoindex("lo"));
  ASSERT_NE(lo, 0);
  NetlinkSocket control(0);
  Updates updates;
  const auto queue = std::make_shared<SerialQueue>("test.pathmonitor");
  PathMonitor monitor;
  monitor.start(queue, [&](PathStatus status) { updates.received(status, queue->isCurrent()); });

  EXPECT_EQ(updates.next(), PathStatus::unsatisfied) << "the update at start";

  struct Step {
    const char* change;
    std::function<void()> apply;
    PathStatus expected;
  } steps[] = {
      // Bringing the link up changes no status: had it been reported, the next step would see it.
      {"link up, then an IPv4 default route",
       [&] {
         test::setLinkUp(control, lo, true);
         test::addDefaultRoute(control, AF_INET, lo);
       },
       PathStatus::satisfied},
      {"IPv4 default route removed", [&] { test::deleteDefaultRoute(control, AF_INET, lo); }, PathStatus::unsatisfied},
      {"IPv6 default route added", [&] { test::addDefaultRoute(control, AF_INET6, lo); }, PathStatus::satisfied},
      {"link down under the route", [&] { test::setLinkUp(control, lo, false); }, PathStatus::unsatisfied},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    EXPECT_EQ(updates.next(), step.expected);
  }

  monitor.cancel();
  test::setLinkUp(control, lo, true);
  test::addDefaultRoute(control, AF_INET, lo);
  waitForQueue(*queue);
  EXPECT_EQ(updates.waiting(), 0u) << "an update after cancel";
  EXPECT_EQ(updates.offQueue(), 0) << "an update off the queue";
}

TEST(PathMonitorTests, FollowsTheDefaultRouteInAPrivateNetworkNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
  // One thread moves into the new namespace; the sockets the monitor opens there stay in it.
  std::string refused;
  std::thread inNamespace([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      refused = std::strerror(errno);
      return;
    }
    try {
      followTheDefaultRoute();
    } catch (const PathMonitorError& e) {
      ADD_FAILURE() << e.what();
    }
  });
  inNamespace.join();
  if (!refused.empty()) GTEST_SKIP() << "unshare refused: " << refused;
}

}  // namespace
}  // namespace orvane::network
