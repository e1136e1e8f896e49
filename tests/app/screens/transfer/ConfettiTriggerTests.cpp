/*
 * Checks that ConfettiTrigger emits burst once, 250 ms after the first layout with a nonzero
 * width, and that a trigger destroyed before then emits nothing. Time comes from a ManualAppClock,
 * so runDue and advance decide when queued work runs.
 */
#include "app/screens/transfer/ConfettiTrigger.h"

#include <gtest/gtest.h>

#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"

namespace orvane::app::transfer_screens {
namespace {

using namespace std::chrono_literals;

struct Confetti : ::testing::Test {
  Confetti() {
    test::qtApplication();
    trigger.setClock(clock);
    QObject::connect(&trigger, &ConfettiTrigger::burst, [this] { ++bursts; });
  }
  std::shared_ptr<test::ManualAppClock> clock = std::make_shared<test::ManualAppClock>();
  ConfettiTrigger trigger;
  int bursts = 0;
};

TEST_F(Confetti, BurstsOnceAQuarterSecondAfterASettledLayout) {
  trigger.layout(0, 560);  // not laid out yet: nothing queued
  clock->advance(1s);
  EXPECT_FALSE(trigger.fired());

  trigger.layout(336, 400);
  trigger.layout(336, 560);  // the size changed before the first attempt ran
  // Runs the single queued attempt, which marks the trigger fired and schedules the burst.
  clock->runDue();
  EXPECT_TRUE(trigger.fired());
  // After 249 ms there is no burst; one more millisecond gives exactly one.
  clock->advance(249ms);
  EXPECT_EQ(bursts, 0);
  clock->advance(1ms);
  EXPECT_EQ(bursts, 1);

  trigger.layout(300, 500);  // later layouts never fire again
  clock->advance(1s);
  EXPECT_EQ(bursts, 1);
}

TEST_F(Confetti, ATriggerGoneBeforeItsAttemptDoesNothing) {
  auto early = std::make_unique<ConfettiTrigger>();
  early->setClock(clock);
  int earlyBursts = 0;
  QObject::connect(early.get(), &ConfettiTrigger::burst, [&] { ++earlyBursts; });
  early->layout(336, 560);
  // Destroyed while its attempt is still queued.
  early.reset();
  clock->advance(1s);
  EXPECT_EQ(earlyBursts, 0);
}

}  // namespace
}  // namespace orvane::app::transfer_screens
