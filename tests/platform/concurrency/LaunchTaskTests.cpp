#include "platform/concurrency/LaunchTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(LaunchTaskTests, ReturnsAtOnceAndRunsEveryBodyAtTheSameTime) {
  // Each body waits until all have started, as bodies blocked on I/O do: with a fixed pool smaller
  // than this, or a launch that waits for its body, the bodies could never all start.
  constexpr int bodies = 24;
  struct Shared {  // owned by the bodies too: they end after the test has seen them finish
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, finished = 0;
    std::set<std::thread::id> threads;
  };
  const auto shared = std::make_shared<Shared>();

  for (int i = 0; i < bodies; ++i) {
    auto owned = std::make_unique<int>(i);  // a move-only capture
    launchTask([shared, owned = std::move(owned)] {
      std::unique_lock lock(shared->mutex);
      ++shared->started;
      shared->threads.insert(std::this_thread::get_id());
      shared->changed.notify_all();
      if (shared->changed.wait_for(lock, 20s, [&] { return shared->started == bodies; })) ++shared->finished;
      shared->changed.notify_all();
    });
  }

  std::unique_lock lock(shared->mutex);
  ASSERT_TRUE(shared->changed.wait_for(lock, 30s, [&] { return shared->finished == bodies; }))
      << shared->started << " of " << bodies << " bodies started";
  EXPECT_EQ(shared->threads.size(), static_cast<size_t>(bodies));
  EXPECT_EQ(shared->threads.count(std::this_thread::get_id()), 0u);
}

}  // namespace
}  // namespace orvane
