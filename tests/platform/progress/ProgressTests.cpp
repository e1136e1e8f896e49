#include "platform/progress/Progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvane::progress {
namespace {

TEST(Progress, OwnUnitsGiveTheFraction) {
  auto p = Progress::make(100);
  EXPECT_DOUBLE_EQ(p->fractionCompleted(), 0.0);
  p->setCompletedUnitCount(25);
  EXPECT_DOUBLE_EQ(p->fractionCompleted(), 0.25);
  p->addCompletedUnitCount(75);
  EXPECT_EQ(p->completedUnitCount(), 100);
  EXPECT_TRUE(p->isFinished());
  p->addCompletedUnitCount(50);
  EXPECT_DOUBLE_EQ(p->fractionCompleted(), 1.0);  // never above 1

  auto fresh = Progress::make();
  EXPECT_FALSE(fresh->isFinished());  // total 0 is not done
  EXPECT_DOUBLE_EQ(fresh->fractionCompleted(), 0.0);

  auto download = Progress::make(-1);
  EXPECT_TRUE(download->isIndeterminate());
  download->setCompletedUnitCount(1);
  EXPECT_DOUBLE_EQ(download->fractionCompleted(), 0.0);
  EXPECT_FALSE(download->isFinished());
}

TEST(Progress, RunningChildFillsItsShareOfPendingUnits) {
  auto parent = Progress::make(100);
  auto upload = Progress::make(1000);
  parent->addChild(upload, 90);
  upload->setCompletedUnitCount(500);
  EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.45);
  EXPECT_EQ(parent->completedUnitCount(), 0);  // a running child shows only in the fraction

  upload->setTotalUnitCount(2000);  // the fraction follows a changed total too
  EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.225);
  parent->setCompletedUnitCount(10);
  EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.325);
}

TEST(Progress, FinishedChildAddsAllItsUnitsAndIsReleased) {
  auto parent = Progress::make(100);
  auto part1 = Progress::make(10);
  auto part2 = Progress::make(10);
  parent->addChild(part1, 22);
  parent->addChild(part2, 23);
  part1->setCompletedUnitCount(10);
  EXPECT_EQ(parent->completedUnitCount(), 22);
  part2->setCompletedUnitCount(5);
  EXPECT_DOUBLE_EQ(parent->fractionCompleted(), (22 + 11.5) / 100);

  part1->setCompletedUnitCount(0);  // a finished child no longer moves its parent
  EXPECT_EQ(parent->completedUnitCount(), 22);
  part2->setCompletedUnitCount(10);
  EXPECT_EQ(parent->completedUnitCount(), 45);
  EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.45);

  auto done = Progress::make(1);
  done->setCompletedUnitCount(1);
  parent->addChild(done, 5);  // already finished: counts at once
  EXPECT_EQ(parent->completedUnitCount(), 50);
}

TEST(Progress, GrandchildrenClimbToTheRoot) {
  auto root = Progress::make(100);
  auto file = Progress::make(100);
  auto part = Progress::make(4);
  root->addChild(file, 50);
  file->addChild(part, 100);
  part->setCompletedUnitCount(1);
  EXPECT_DOUBLE_EQ(file->fractionCompleted(), 0.25);
  EXPECT_DOUBLE_EQ(root->fractionCompleted(), 0.125);
  part->setCompletedUnitCount(4);  // finishes the part, which finishes the file
  EXPECT_TRUE(file->isFinished());
  EXPECT_EQ(root->completedUnitCount(), 50);
  EXPECT_DOUBLE_EQ(root->fractionCompleted(), 0.5);
}

TEST(Progress, ZeroPendingUnitsAttachButCountNothing) {
  auto parent = Progress::make(10);
  auto child = Progress::make(1);
  parent->addChild(child, 0);
  child->setCompletedUnitCount(1);
  EXPECT_EQ(parent->completedUnitCount(), 0);
  EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.0);
}

TEST(Progress, RejectsInvalidChildren) {
  auto root = Progress::make(10);
  auto middle = Progress::make(10);
  auto leaf = Progress::make(10);
  root->addChild(middle, 5);
  middle->addChild(leaf, 10);
  auto other = Progress::make(10);

  struct Case {
    const char* name;
    std::shared_ptr<Progress> parent;
    std::shared_ptr<Progress> child;
    std::int64_t pending;
    ProgressError::Kind kind;
  } cases[] = {
      {"negative pending units", root, other, -1, ProgressError::Kind::invalidPendingUnitCount},
      {"no child", root, nullptr, 1, ProgressError::Kind::invalidChild},
      {"itself", root, root, 1, ProgressError::Kind::invalidChild},
      {"its ancestor", leaf, root, 1, ProgressError::Kind::invalidChild},
      {"attached elsewhere", other, leaf, 1, ProgressError::Kind::invalidChild},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.parent->addChild(c.child, c.pending);
      ADD_FAILURE() << "no error";
    } catch (const ProgressError& e) {
      EXPECT_EQ(e.kind, c.kind);
    }
  }
  // The tree is unchanged: leaf still reports to middle, which still reports to root.
  leaf->setCompletedUnitCount(10);
  EXPECT_EQ(root->completedUnitCount(), 5);
}

TEST(Progress, CancellingCancelsTheSubtreeOnly) {
  auto root = Progress::make(100);
  auto file = Progress::make(100);
  auto part = Progress::make(10);
  root->addChild(file, 90);
  file->addChild(part, 100);
  int aborted = 0;
  std::stop_callback abortTransfer(part->stopToken(), [&] { ++aborted; });

  file->cancel();
  EXPECT_TRUE(file->isCancelled());
  EXPECT_TRUE(part->isCancelled());
  EXPECT_TRUE(part->stopToken().stop_requested());
  EXPECT_EQ(aborted, 1);
  EXPECT_FALSE(root->isCancelled());

  root->cancel();
  root->cancel();
  EXPECT_EQ(aborted, 1);

  auto late = Progress::make(1);
  root->addChild(late, 1);  // joining a cancelled parent cancels the child
  EXPECT_TRUE(late->isCancelled());
}

// A waiter on another thread wakes when the node finishes through a finishing child, not only
// through its own units; a node that never finishes lets the waiter go at the limit.
TEST(Progress, WaitersWakeWhenTheNodeFinishes) {
  auto parent = Progress::make(100);
  auto child = Progress::make(1);
  parent->addChild(child, 100);
  bool woke = false;
  std::thread waiter([&] { woke = parent->waitUntilFinished(std::chrono::seconds(30)); });
  child->setCompletedUnitCount(1);
  waiter.join();
  EXPECT_TRUE(woke);

  EXPECT_FALSE(Progress::make(100)->waitUntilFinished(std::chrono::milliseconds(1)));
}

// Workers advance their own children while the parent is read, re-totalled, given new children
// and cancelled from other threads: no count may be lost and nothing may deadlock.
// The observer runs with no lock held: reading the tree from inside it, which takes every lock on
// the way up, would deadlock otherwise.
TEST(Progress, ChangeObserverSeesChildReportsAndMayReadTheTree) {
  auto root = Progress::make(200);
  auto child = Progress::make(100);
  root->addChild(child, 100);
  std::vector<double> seen;
  root->setChangeObserver([&] {
    seen.push_back(root->fractionCompleted());
    (void)child->fractionCompleted();
  });
  child->setCompletedUnitCount(50);
  root->addCompletedUnitCount(100);
  child->setCompletedUnitCount(100);
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.75, 1.0}));

  root->setChangeObserver(nullptr);
  root->setCompletedUnitCount(0);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Progress, ConcurrentUpdatesKeepExactCounts) {
  constexpr int kWorkers = 8;
  constexpr int kSteps = 2000;
  auto root = Progress::make(1000);
  auto parent = Progress::make(kWorkers * 10);
  root->addChild(parent, 1000);

  std::vector<std::shared_ptr<Progress>> children;
  for (int i = 0; i < kWorkers; ++i) {
    children.push_back(Progress::make(kSteps));
    parent->addChild(children.back(), 10);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) {
    threads.emplace_back([&, i] {
      for (int s = 0; s < kSteps; ++s) {
        children[static_cast<std::size_t>(i)]->addCompletedUnitCount(1);
        parent->addCompletedUnitCount(0);
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      const double f = root->fractionCompleted();
      EXPECT_GE(f, 0.0);
      EXPECT_LE(f, 1.0);
      parent->setTotalUnitCount(kWorkers * 10);
      auto extra = Progress::make(1);
      parent->addChild(extra, 0);
      extra->setCompletedUnitCount(1);
    }
  });
  threads.emplace_back([&] {
    std::this_thread::yield();
    parent->cancel();
  });
  for (std::size_t i = 0; i < kWorkers; ++i) threads[i].join();
  stop = true;
  for (std::size_t i = kWorkers; i < threads.size(); ++i) threads[i].join();

  EXPECT_EQ(parent->completedUnitCount(), kWorkers * 10);
  EXPECT_TRUE(parent->isFinished());
  EXPECT_EQ(root->completedUnitCount(), 1000);
  EXPECT_TRUE(parent->isCancelled());
}

}  // namespace
}  // namespace orvane::progress
