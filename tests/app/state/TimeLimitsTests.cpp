/*
 * Tests withTimeout and waitForTask, which race a QFuture against a limit on the manual clock.
 * Time moves only through ManualAppClock::advance, with processEvents in between to run
 * continuations, so the instant of each answer can be checked. The checks require exactly one
 * answer per wait, that the losing side is dropped, and that no timer is left pending.
 */
#include "app/state/TimeLimits.h"

#include <gtest/gtest.h>

#include <QPromise>

#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

TEST(TimeLimits, TheFirstArrivalWinsAndTheLoserIsDropped) {
  struct Case {
    std::string name;
    std::chrono::nanoseconds limit;
    std::optional<std::chrono::nanoseconds> finishAt;  // none: never
    std::optional<int> expected;
  } cases[] = {
      {"finishes before the limit", 30s, 10s, 7},
      {"never finishes", 30s, std::nullopt, std::nullopt},
      {"finishes after the limit", 30s, 31s, std::nullopt},
      {"zero limit, still running", 0s, 1s, std::nullopt},
  };
  test::qtApplication();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ManualAppClock clock;
    QObject context;
    QPromise<int> operation;
    operation.start();
    // Answers nullopt when the limit comes first and the operation's value otherwise. The
    // zero-limit case expects nullopt even though the operation finishes 1 s later.
    auto result = withTimeout<int>(clock, &context, c.limit, operation.future());
    std::vector<std::optional<int>> answers;
    result.then(&context, [&](std::optional<int> value) { answers.push_back(value); });
    std::unique_ptr<AppTimer> finisher;
    // Completes the operation with 7 at finishAt. In the 31 s case this is after the 30 s limit,
    // so the answer is nullopt.
    if (c.finishAt) finisher = clock.startTimer(*c.finishAt, [&] {
      operation.addResult(7);
      operation.finish();
    });
    // One 40 s jump passes every limit and finish time in the table.
    clock.advance(40s);
    ASSERT_TRUE(test::spinUntil([&] { return !answers.empty(); }));
    // An extra turn of the loop gives a second answer the chance to appear, which the next check
    // forbids.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, std::vector<std::optional<int>>{c.expected}) << "exactly one answer";
    EXPECT_EQ(clock.pendingTimers(), 0u);
  }
}

TEST(TimeLimits, WaitForTaskAnswersWhenTheTaskEndsOrTheLimitPasses) {
  struct Case {
    std::string name;
    std::chrono::nanoseconds limit;
    std::optional<std::chrono::nanoseconds> finishAt;  // 0: already finished; none: never
    bool cancel;
    bool expected;
    std::chrono::nanoseconds answeredBy;
  } cases[] = {
      {"already finished", 30s, 0s, false, true, 0s},
      {"finishes 10 s into a 30 s wait", 30s, 10s, false, true, 10s},
      {"outlasts the limit", 30s, std::nullopt, false, false, 30s},
      {"cancelled counts as finished", 30s, 5s, true, true, 5s},
      {"zero limit, running", 0s, std::nullopt, false, false, 0s},
      {"zero limit, finished", 0s, 0s, false, true, 0s},
  };
  test::qtApplication();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ManualAppClock clock;
    const auto start = clock.bootNow();
    QObject context;
    auto task = std::make_unique<QPromise<void>>();
    task->start();
    auto end = [&] {
      if (c.cancel)
        task.reset();  // an unfinished promise cancels its future
      else
        task->finish();
    };
    // A finishAt of 0 ends the task before waitForTask sees it.
    if (c.finishAt == 0s) end();
    auto waited = waitForTask(clock, &context, task ? task->future() : QFuture<void>(), c.limit);
    std::optional<bool> answer;
    std::optional<std::chrono::nanoseconds> answeredAt;
    waited.then(&context, [&](bool value) {
      answer = value;
      answeredAt = clock.bootNow() - start;
    });
    std::unique_ptr<AppTimer> finisher;
    if (c.finishAt && *c.finishAt > 0s) finisher = clock.startTimer(*c.finishAt, end);
    // One second at a time, letting continuations run in between, as a running loop would.
    for (int s = 0; s < 40 && !answer; ++s) {
      QCoreApplication::processEvents();
      if (!answer) clock.advance(1s);
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.expected);
    EXPECT_LE(*answeredAt, c.answeredBy + 1s);
    EXPECT_GE(*answeredAt, c.answeredBy);
  }
}

// Three waits on one task, each with a 30 s limit. After 5 s none has answered, and finishing the
// task must answer all three with true and leave no limit timer armed.
TEST(TimeLimits, EveryWaiterOnOneTaskSeesItsRealEnd) {
  test::qtApplication();
  test::ManualAppClock clock;
  QObject context;
  QPromise<void> task;
  task.start();
  std::vector<std::optional<bool>> answers(3);
  for (auto& answer : answers)
    waitForTask(clock, &context, task.future(), 30s).then(&context, [&answer](bool value) { answer = value; });
  QCoreApplication::processEvents();
  clock.advance(5s);
  QCoreApplication::processEvents();
  for (const auto& answer : answers) EXPECT_EQ(answer, std::nullopt) << "a later wait ends no earlier one";
  task.finish();
  ASSERT_TRUE(test::spinUntil([&] { return answers[0] && answers[1] && answers[2]; }));
  for (const auto& answer : answers) EXPECT_EQ(answer, true);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace orvane::app
