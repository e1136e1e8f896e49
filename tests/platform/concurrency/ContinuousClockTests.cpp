/*
 * Checks the system ContinuousClock: sleepUntil waits at least until its deadline and returns for
 * a past one, and a stop request from another thread ends the sleep with CancellationError.
 */
#include "platform/concurrency/ContinuousClock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/concurrency/Cancellation.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(ContinuousClockTests, SleepsUntilTheDeadlineOnTheBootClock) {
  const auto clock = ContinuousClock::system();
  const auto start = clock->now();
  // {} is a stop token with no stop state, so this sleep cannot be cancelled.
  clock->sleepUntil(start + 30ms, {});
  EXPECT_GE(clock->now() - start, 30ms);
  clock->sleepUntil(start, {});  // a deadline in the past returns at once
}

TEST(ContinuousClockTests, AStopRequestEndsTheSleepWithTheCancellationError) {
  const auto clock = ContinuousClock::system();
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(clock->sleepUntil(clock->now() + 1h, stop.get_token()), CancellationError);
  canceller.join();
  // The bound is far under the one hour deadline, so the stop request ended the sleep, not the
  // deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace orvane
