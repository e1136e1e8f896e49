/*
 * Checks that ManualPathMonitor passes a status to its handler only after start and before cancel,
 * that deliver reports whether it did, and that each handler call runs on the queue given to
 * start. Repeated equal statuses are all passed on.
 */
#include "testing/ManualPathMonitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::test {
namespace {

using network::PathStatus;

TEST(ManualPathMonitorTests, DeliversOnTheQueueOnlyBetweenStartAndCancel) {
  ManualPathMonitor monitor;
  const auto queue = std::make_shared<SerialQueue>("test.manualpath");
  std::vector<PathStatus> seen;  // written on the queue, read after deliver() has returned
  int offQueue = 0;

  // With no handler started, deliver returns false and records nothing.
  EXPECT_FALSE(monitor.deliver(PathStatus::satisfied));
  monitor.start(queue, [&](PathStatus status) {
    seen.push_back(status);
    if (!queue->isCurrent()) ++offQueue;
  });
  EXPECT_TRUE(monitor.started());
  EXPECT_TRUE(monitor.deliver(PathStatus::unsatisfied));
  EXPECT_TRUE(monitor.deliver(PathStatus::satisfied));
  EXPECT_TRUE(monitor.deliver(PathStatus::satisfied));  // a path change that keeps the status
  monitor.cancel();
  EXPECT_TRUE(monitor.cancelled());
  EXPECT_FALSE(monitor.deliver(PathStatus::unsatisfied));

  EXPECT_EQ(seen, (std::vector<PathStatus>{PathStatus::unsatisfied, PathStatus::satisfied, PathStatus::satisfied}));
  // offQueue counts handler calls that ran while the queue was not current.
  EXPECT_EQ(offQueue, 0);
}

}  // namespace
}  // namespace orvane::test
