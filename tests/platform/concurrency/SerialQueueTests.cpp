#include "platform/concurrency/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Opens once count arrivals are in; a waiter gives up after a time limit instead of hanging.
class Countdown {
 public:
  explicit Countdown(int count) : left_(count) {}
  void arrive() {
    std::lock_guard lock(mutex_);
    if (--left_ == 0) done_.notify_all();
  }
  bool wait(std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [&] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int left_;
};

TEST(SerialQueueTests, RunsBodiesOneAtATimeInOrderFromEveryProducer) {
  constexpr int producers = 4, perProducer = 500;
  std::vector<std::vector<int>> seen(producers);  // written only by queue bodies
  std::atomic<int> running{0}, overlaps{0};
  {
    SerialQueue queue("test.order");
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < perProducer; ++i) {
          queue.async([&, p, i] {
            if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
            seen[p].push_back(i);
            std::this_thread::yield();  // widen the window in which a second body could start
            running.fetch_sub(1);
          });
        }
      });
    }
    for (auto& t : threads) t.join();
  }  // the destructor drains: every body given has run once it returns

  EXPECT_EQ(overlaps.load(), 0);
  for (int p = 0; p < producers; ++p) {
    SCOPED_TRACE("producer " + std::to_string(p));
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(perProducer));
    for (int i = 0; i < perProducer; ++i) ASSERT_EQ(seen[p][i], i);
  }
}

TEST(SerialQueueTests, BodiesRunOnTheQueuesOwnThreadAndMayQueueMore) {
  SerialQueue queue("test.thread");
  EXPECT_EQ(queue.label(), "test.thread");
  EXPECT_FALSE(queue.isCurrent());

  Countdown done(1);
  std::vector<std::string> order;
  std::thread::id first, second;
  queue.async([&] {
    first = std::this_thread::get_id();
    EXPECT_TRUE(queue.isCurrent());
    queue.async([&] {  // queued from a body: runs after it, never inside it
      second = std::this_thread::get_id();
      order.push_back("inner");
      done.arrive();
    });
    order.push_back("outer");
  });
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, std::this_thread::get_id());
}

TEST(SerialQueueTests, ABodyMayReleaseTheLastOwnerOfItsQueue) {
  auto queue = std::make_shared<SerialQueue>("test.release");
  std::mutex gate;
  std::unique_lock holdBodies(gate);  // keeps the queue busy until every body is queued
  Countdown done(1);
  std::atomic<int> after{0};

  queue->async([&gate] { std::lock_guard wait(gate); });
  queue->async([&queue] { queue.reset(); });  // destroys the queue on its own thread
  for (int i = 0; i < 3; ++i) queue->async([&after] { after.fetch_add(1); });
  queue->async([&done] { done.arrive(); });
  holdBodies.unlock();

  ASSERT_TRUE(done.wait());  // neither a deadlock nor lost bodies
  EXPECT_EQ(queue, nullptr);
  EXPECT_EQ(after.load(), 3);
}

}  // namespace
}  // namespace orvane
