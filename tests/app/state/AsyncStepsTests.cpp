#include "app/state/AsyncSteps.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/log/Log.h"

#include "testing/QtEventLoop.h"

namespace orvane::app {
namespace {

using test::spinUntil;

// How thenOn passes a parent's end on: a value reaches fn and the result, a failure or a
// cancellation skips fn and reaches the result as it was, and a fn that takes the future sees
// every end.
TEST(ThenOn, PassesTheEndOnAsQtsThenWould) {
  struct Case {
    const char* name;
    std::function<void(QPromise<int>&)> end;
    bool runsFn;
    bool resultCancelled;
    bool resultFails;
  };
  const Case cases[] = {
      {"a value", [](QPromise<int>& p) { p.addResult(7); }, true, false, false},
      {"a failure", [](QPromise<int>& p) { p.setException(std::make_exception_ptr(std::runtime_error("no"))); },
       false, true, true},
      {"a cancellation", [](QPromise<int>& p) { p.future().cancel(); }, false, true, false},
  };
  test::qtApplication();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QObject context;
    QPromise<int> parent;
    parent.start();
    int seen = 0;
    auto result = thenOn(parent.future(), &context, [&seen](int value) { return seen = value + 1; });
    int futuresSeen = 0;
    auto whole = thenOn(parent.future(), &context, [&futuresSeen](QFuture<int>) { ++futuresSeen; });
    c.end(parent);
    parent.finish();
    ASSERT_TRUE(spinUntil([&] { return result.isFinished() && whole.isFinished(); }));
    EXPECT_EQ(seen, c.runsFn ? 8 : 0);
    EXPECT_EQ(futuresSeen, 1);
    EXPECT_EQ(result.isCanceled(), c.resultCancelled);
    bool failed = false;
    try {
      result.waitForFinished();
    } catch (const std::runtime_error&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.resultFails);
    if (c.runsFn) {
      EXPECT_EQ(result.result(), 8);
    }
  }
}

TEST(ThenOn, AContextGoneFirstDropsFnAndCancelsTheResult) {
  test::qtApplication();
  QPromise<void> parent;
  parent.start();
  bool ran = false;
  auto context = std::make_unique<QObject>();
  auto result = thenOn(parent.future(), context.get(), [&ran] { ran = true; });
  context.reset();
  parent.finish();
  ASSERT_TRUE(spinUntil([&] { return result.isFinished(); }));
  EXPECT_TRUE(result.isCanceled());
  EXPECT_FALSE(ran);
}

// Attached from another thread, the watcher lives on the context's thread and goes only after the
// context, by a deferred delete: an end it heard before that must still not reach fn.
TEST(ThenOn, AttachedFromAnotherThreadAContextGoneFirstDropsFn) {
  test::qtApplication();
  QPromise<void> parent;
  parent.start();
  bool ran = false;
  auto context = std::make_unique<QObject>();
  QFuture<void> result;
  std::thread attacher([&] { result = thenOn(parent.future(), context.get(), [&ran] { ran = true; }); });
  attacher.join();
  parent.finish();  // the watcher's "ended" is queued now, ahead of the delete the context causes
  context.reset();
  ASSERT_TRUE(spinUntil([&] { return result.isFinished(); }));
  EXPECT_TRUE(result.isCanceled());
  EXPECT_FALSE(ran);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What a continuation throws fails its result and reaches the log, even when nobody reads the
// result; a parent's failure passed on is the reader's to report.
TEST(ThenOn, WhatAContinuationThrowsIsLogged) {
  test::qtApplication();
  log::ScopedCapture capture;
  QObject context;
  QPromise<int> parent;
  parent.start();
  auto thrown = thenOn(parent.future(), &context, [](int) -> int { throw std::runtime_error("the step broke"); });
  parent.addResult(1);
  parent.finish();
  ASSERT_TRUE(spinUntil([&] { return thrown.isFinished(); }));
  EXPECT_THROW(thrown.waitForFinished(), std::runtime_error);
  const auto messages = capture.sink().messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("the step broke"), std::string::npos) << messages[0];

  capture.sink().clear();
  QPromise<int> failing;
  failing.start();
  auto passedOn = thenOn(failing.future(), &context, [](int value) { return value; });
  failing.setException(std::make_exception_ptr(std::runtime_error("the work broke")));
  failing.finish();
  ASSERT_TRUE(spinUntil([&] { return passedOn.isFinished(); }));
  EXPECT_TRUE(capture.sink().messages().empty());
}

// Work that ends on a worker while its continuation is being attached: each continuation runs
// once, on the context's thread (Qt 6.4's then() could run one twice and crash).
TEST(ThenOn, WorkEndingWhileTheContinuationIsAttachedIsHeardOnce) {
  test::qtApplication();
  QObject context;
  constexpr int rounds = 2000;
  std::vector<int> runs(rounds, 0);
  int offThread = 0;
  std::vector<QFuture<void>> ends;
  for (int i = 0; i < rounds; ++i) {
    ends.push_back(thenOn(QtConcurrent::run([i] { return i; }), &context, [&](int value) {
      if (QThread::currentThread() != context.thread()) ++offThread;
      ++runs[std::size_t(value)];
    }));
  }
  ASSERT_TRUE(spinUntil([&] { return std::all_of(ends.begin(), ends.end(), [](auto& f) { return f.isFinished(); }); }));
  EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), rounds);
  EXPECT_EQ(offThread, 0);
}

TEST(UnwrapOn, EndsAsTheInnerFutureEnds) {
  test::qtApplication();
  QObject context;
  QPromise<int> inner;
  inner.start();
  QPromise<QFuture<int>> outer;
  outer.start();
  auto result = unwrapOn(outer.future(), &context);
  outer.addResult(inner.future());
  outer.finish();
  QCoreApplication::processEvents();
  EXPECT_FALSE(result.isFinished()) << "waits for the inner future";
  inner.addResult(5);
  inner.finish();
  ASSERT_TRUE(spinUntil([&] { return result.isFinished(); }));
  EXPECT_EQ(result.result(), 5);

  QPromise<QFuture<int>> empty;
  empty.start();
  auto cancelled = unwrapOn(empty.future(), &context);
  empty.future().cancel();
  empty.finish();
  ASSERT_TRUE(spinUntil([&] { return cancelled.isFinished(); }));
  EXPECT_TRUE(cancelled.isCanceled());
}

}  // namespace
}  // namespace orvane::app
