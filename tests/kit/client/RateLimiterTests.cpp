#include "kit/client/RateLimiter.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// A clock that only moves when the limiter pauses or the test says so.
struct FakeTime {
  RateLimiter::TimePoint now{};
  int pauses = 0;
  RateLimiter limiter{60, 20, [this] { return now; },
                      [this](std::chrono::nanoseconds d) {
                        ++pauses;
                        now += d;
                      }};
};

TEST(RateLimiter, BurstThenOnePermitASecond) {
  FakeTime t;
  for (int i = 0; i < 20; ++i) t.limiter.acquire();
  EXPECT_EQ(t.pauses, 0);

  const auto before = t.now;
  t.limiter.acquire();  // the 21st waits about a second, in 50 ms pauses
  EXPECT_GE(t.now - before, 1000ms);
  EXPECT_LE(t.now - before, 1050ms);
  EXPECT_FALSE(t.limiter.tryAcquire());
}

TEST(RateLimiter, FractionsAccumulateAndTheBucketNeverOverflows) {
  FakeTime t;
  while (t.limiter.tryAcquire()) {
  }
  EXPECT_LT(t.limiter.availablePermits(), 1.0);
  t.now += 500ms;
  EXPECT_FALSE(t.limiter.tryAcquire());  // half a permit, nothing taken
  EXPECT_NEAR(t.limiter.availablePermits(), 0.5, 1e-9);
  t.now += 500ms;
  EXPECT_TRUE(t.limiter.tryAcquire());

  t.now += 24h;
  EXPECT_FALSE(t.limiter.tryAcquire() && t.limiter.availablePermits() > 19.0);
  EXPECT_LE(t.limiter.availablePermits(), 20.0);
}

TEST(RateLimiter, AClockSetBackNeitherTakesPermitsNorHoldsTheBucketEmpty) {
  FakeTime t;
  t.now += 1h;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(t.limiter.tryAcquire());
  t.now -= 30min;
  EXPECT_FALSE(t.limiter.tryAcquire());
  EXPECT_EQ(t.limiter.lastRefillAt(), t.now);
  t.now += 1s;
  EXPECT_TRUE(t.limiter.tryAcquire());
}

}  // namespace
}  // namespace orvane
