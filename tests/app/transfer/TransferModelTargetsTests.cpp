/*
 * Tests how the model fetches the subscription plan for a draft's target quivel. A failed fetch is
 * retried once, two seconds later on the manual clock. The retry is dropped if the draft has moved
 * to another target by then. One fetch chain runs per quivel at a time, a known plan is never
 * fetched again, and only a staged draft with no upload can change its target.
 */
#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// A staged draft aimed at q1, restored by the model, whose plan fetch the tests script.
struct Plans : TransferModelFixture {
  void SetUp() override {
    TransferTargetStore(defaults::UserDefaults(directory.path() / "group.json"))
        .saveSnapshot({{"q1", "acme", "Acme"}, {"q2", "bolt", "Bolt"}});
    stageDraft("D1", {local("a")});
  }

  // Counts the captured lines that begin with the plan-failure prefix; rfind at position 0 is a
  // prefix test.
  static std::size_t planLines(const log::CapturingSink& sink) {
    std::size_t n = 0;
    for (const auto& m : sink.messages()) n += m.rfind("[transfer] plan fetch failed for ", 0) == 0;
    return n;
  }

  log::ScopedCapture capture;
};

TEST_F(Plans, AFailedFetchIsTriedOnceMoreAfterTwoSeconds) {
  struct Case {
    const char* name;
    bool secondFails;
  };
  for (const Case c : {Case{"second try succeeds", false}, Case{"both fail", true}}) {
    SCOPED_TRACE(c.name);
    // Each case builds its own environment, so the fetch counts and clock start fresh and the
    // fixture's own model plays no part.
    TransferEnv env;
    log::ScopedCapture lines;
    TransferTargetStore(defaults::UserDefaults(env.directory.path() / "group.json")).saveSnapshot({{"q1", "acme", "Acme"}});
    env.stageDraft("D1", {TransferEnv::local("a")});
    env.service->failNext(Op::fetchPlan, std::runtime_error("unreachable"));
    if (c.secondFails) env.service->failNext(Op::fetchPlan, std::runtime_error("unreachable"));
    // The plan is scripted behind the queued failures, so whichever try passes returns it.
    env.service->setPlan("q1", PlanDTO{true, false});
    auto model = env.makeModel();
    // Waits for the first failure's log line, then lets queued work run, so the retry is pending
    // but not yet made.
    ASSERT_TRUE(spinUntil([&] { return planLines(lines.sink()) == 1; }));
    settle();
    EXPECT_TRUE(model->planFetchesInFlight().count("q1"));
    EXPECT_EQ(env.service->count(Op::fetchPlan), 1u);
    // One millisecond short of the two-second delay, no second fetch is made. The next millisecond
    // reaches it.
    env.clock->advance(1999ms);
    EXPECT_EQ(env.service->count(Op::fetchPlan), 1u);
    env.clock->advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return model->planFetchesInFlight().empty(); }));
    EXPECT_EQ(env.service->count(Op::fetchPlan), 2u);
    EXPECT_EQ(planLines(lines.sink()), c.secondFails ? 2u : 1u);
    // A plan is known only when the retry succeeded.
    EXPECT_EQ(model->planForTarget().has_value(), !c.secondFails);
    // No third try.
    env.clock->advance(10s);
    settle();
    EXPECT_EQ(env.service->count(Op::fetchPlan), 2u);
  }
}

TEST_F(Plans, NoRetryOnceTheDraftGoesElsewhere) {
  service->failNext(Op::fetchPlan, std::runtime_error("unreachable"));
  auto model = makeModel();
  ASSERT_TRUE(spinUntil([&] { return planLines(capture.sink()) == 1; }));
  // The target changes while q1's retry is pending, so the fetch made after two seconds is q2's
  // and not a retry for q1.
  model->selectTarget({"q2", "bolt", "Bolt"});
  ASSERT_TRUE(spinUntil([&] { return model->planByQuivel().count("q2") != 0; }));
  clock->advance(2s);
  ASSERT_TRUE(spinUntil([&] { return model->planFetchesInFlight().empty(); }));
  const auto fetches = service->calls(Op::fetchPlan);
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(fetches[1].quivelId, "q2");
  EXPECT_EQ(model->draft()->targetQuivelId, "q2");
  awaitDraftWrites();
  // The draft still belongs to q1, but its stored target now carries q2's user name.
  EXPECT_EQ(database->activeDraft("q1")->targetQuivelUsername, "bolt");
}

TEST_F(Plans, OneFetchChainPerQuivel) {
  // Holding the first fetch keeps it in flight, so the reloads and ensurePlanLoaded below must
  // join it rather than start another.
  service->hold(Op::fetchPlan);
  auto model = makeModel();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::fetchPlan) == 1; }));
  model->reloadTargets();
  model->reloadTargets();
  await(model->ensurePlanLoaded());
  settle();
  EXPECT_EQ(service->count(Op::fetchPlan), 1u);
  service->release(Op::fetchPlan);
  ASSERT_TRUE(spinUntil([&] { return model->planForTarget().has_value(); }));
  EXPECT_TRUE(model->planFetchesInFlight().empty());
  // Once known, a plan is not asked for again.
  model->reloadTargets();
  await(model->ensurePlanLoaded());
  EXPECT_EQ(service->count(Op::fetchPlan), 1u);
}

TEST_F(Plans, OnlyAStagedDraftWithNoUploadChangesTarget) {
  struct Case {
    const char* name;
    DraftState state;
  };
  for (const Case c : {Case{"queued offline", DraftState::queuedOffline}, Case{"failed", DraftState::failed}}) {
    SCOPED_TRACE(c.name);
    TransferEnv env;
    env.stageDraft("D1", {TransferEnv::local("a")});
    auto model = env.makeModel();
    // Moves the draft out of the staged state, so the target change that follows must leave the
    // draft exactly as it was.
    model->persistState(c.state);
    ASSERT_TRUE(model->draft());
    const auto before = *model->draft();
    model->selectTarget({"q2", "bolt", "Bolt"});
    EXPECT_EQ(*model->draft(), before);
    settle();
    // No plan fetch for q2 is started either.
    for (const auto& call : env.service->calls(Op::fetchPlan)) EXPECT_NE(call.quivelId, "q2");
  }
}

}  // namespace
}  // namespace orvane::test
