/*
 * Tests of what the transfer model does with stored drafts at launch through
 * resumeDraftsAfterLaunch, and of reloadDraftFromDatabase afterwards. Each test stages draft rows,
 * builds a model, awaits the launch pass (and settles, where later work matters), then checks the
 * stored rows, the draft on screen, the service's recorded calls and the notifier. A check that
 * calls().size() equals count(Op::fetchPlan) asserts that plan fetches were the only service
 * traffic. Table-driven tests build a fresh TransferEnv per case, so cases share no database,
 * clock or service.
 */
#include <gtest/gtest.h>

#include "kit/transfer/TransferError.h"
#include "platform/http/URLError.h"
#include "platform/log/Log.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
using Launch = TransferModelFixture;

// An uploading row at launch means the previous run stopped mid-upload. It becomes failed with
// code interrupted and keeps transfer id T5. It is shown even though D2 was updated an hour later.
TEST_F(Launch, AnUploadCutOffByAQuitIsShownAsInterrupted) {
  stageDraft("D1", {local("a")}, DraftState::uploading, "T5", "2026-03-01T08:00:00Z");
  stageDraft("D2", {local("b")}, DraftState::staged, std::nullopt, "2026-03-01T09:00:00Z");
  auto model = makeModel();
  await(model->resumeDraftsAfterLaunch());
  settle();

  EXPECT_EQ(stored("D1")->state, "failed");
  EXPECT_EQ(stored("D1")->errorCode, "interrupted");
  EXPECT_EQ(stored("D1")->transferId, "T5");
  // The interrupted draft stays on screen; the newer staged one is not restored over it.
  EXPECT_EQ(model->draft()->id, "D1");
  EXPECT_EQ(model->draft()->state, "failed");
  EXPECT_EQ(model->errorMessage(), "Orvane quit before this transfer finished uploading. Nothing was shared.");
  EXPECT_EQ(service->calls().size(), service->count(Op::fetchPlan));  // nothing sent
  // A draft failed by the launch pass itself raises no failure notification.
  EXPECT_TRUE(notifier->failed.empty());
}

// A draft that an earlier run left failed comes back at the next launch, to be tried again or
// discarded; a draft still being put together comes first.
TEST(LaunchFailedDraft, ALeftFailedDraftIsShownAgainUnlessAnotherIsUnderWay) {
  // alsoStaged adds a staged D2. shown is the draft id expected on screen. message is the expected
  // error text, which is empty when D2 is shown.
  struct Case {
    const char* name;
    bool alsoStaged;
    const char* shown;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"cut off by a quit two launches ago", false, "D1",
       "Orvane quit before this transfer finished uploading. Nothing was shared."},
      {"a staged draft beside it", true, "D2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferEnv f;
    // The wall clock sits one day after D1's update time, so the failed draft is young enough to
    // survive the age sweep.
    f.clock->setWall(std::chrono::sys_days{std::chrono::year{2026} / 3 / 2});
    f.stageDraft("D1", {TransferEnv::local("a")}, DraftState::uploading, "T5", "2026-03-01T08:00:00Z");
    // Writing failed with interrupted directly reproduces the row an earlier launch pass leaves
    // behind.
    f.database->updateDraftState("D1", DraftState::failed, std::nullopt, std::nullopt, "interrupted");
    if (c.alsoStaged)
      f.stageDraft("D2", {TransferEnv::local("b")}, DraftState::staged, std::nullopt, "2026-03-01T07:00:00Z");
    auto model = f.makeModel();
    TransferEnv::await(model->resumeDraftsAfterLaunch());
    ASSERT_TRUE(model->draft());
    EXPECT_EQ(model->draft()->id, c.shown);
    EXPECT_EQ(model->errorMessage(), c.message);
    // holdsFailedDraft is expected true only when the failed draft is the one on screen.
    EXPECT_EQ(model->holdsFailedDraft(), !c.alsoStaged);
    EXPECT_EQ(model->items().size(), 1u);
    EXPECT_EQ(f.stored("D1")->state, "failed");
    EXPECT_EQ(f.service->calls().size(), f.service->count(Op::fetchPlan)) << "nothing sent";
  }
}

TEST_F(Launch, OnlyQueuedDraftsRestoreTheNewest) {
  stageDraft("D1", {local("a")}, DraftState::queuedOffline, std::nullopt, "2026-03-01T08:00:00Z");
  stageDraft("D2", {local("b")}, DraftState::queuedOffline, std::nullopt, "2026-03-01T09:00:00Z");
  // With no database while the model is built, construction loads no draft, so the launch pass
  // alone picks D2. D1 is left queued_offline in the database.
  haveDatabase = false;
  auto model = makeModel();
  haveDatabase = true;
  await(model->resumeDraftsAfterLaunch());
  EXPECT_EQ(model->draft()->id, "D2");
  EXPECT_EQ(model->items().size(), 1u);
  EXPECT_EQ(stored("D1")->state, "queued_offline");
  EXPECT_EQ(service->calls().size(), service->count(Op::fetchPlan));
}

// A draft left waiting for its archive: one poll, then what its answer means.
TEST(LaunchZipWait, OnePollDecidesTheDraft) {
  // polls is the expected number of waitForZip calls. ready says whether a ready notification and
  // a share URL follow. logged says whether the transient-failure log line appears.
  struct Case {
    const char* name;
    std::optional<std::string> transferId;
    std::exception_ptr poll;  // the launch poll fails with it
    const char* state;
    std::optional<std::string> code;
    std::size_t polls;
    bool ready;
    bool logged;
  };
  // Wraps an error value in an exception_ptr for failNext.
  const auto error = [](auto e) { return std::make_exception_ptr(e); };
  const std::vector<Case> cases = {
      {"archive ready", "T5", nullptr, "done", std::nullopt, 1, true, false},
      {"no transfer id", std::nullopt, nullptr, "failed_post_complete", "no_session", 0, false, false},
      {"archive failed", "T5", error(TransferError(TransferError::Kind::zipFailed)), "failed_post_complete",
       "zip_failed", 1, false, false},
      {"not ready yet: the regular wait follows", "T5", error(TransferError(TransferError::Kind::zipTimeout)), "done",
       std::nullopt, 2, true, false},
      {"transient failure: the regular wait follows", "T5", error(http::URLError(http::URLError::timedOut, "slow")),
       "done", std::nullopt, 2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferEnv f;
    // Without a transfer id there is nothing to poll: zero polls, and the draft ends
    // failed_post_complete with no_session.
    f.stageDraft("D1", {TransferEnv::local("a")}, DraftState::zipWait, c.transferId);
    // Only the launch poll fails. The regular wait that follows succeeds, which gives the two-poll
    // cases their done state.
    if (c.poll) f.service->failNext(Op::waitForZip, c.poll);
    auto model = f.makeModel();
    // The capture is installed before the launch pass so that its log lines are recorded.
    log::ScopedCapture log;
    TransferEnv::await(model->resumeDraftsAfterLaunch());
    TransferEnv::settle();

    EXPECT_EQ(f.stored("D1")->state, c.state);
    EXPECT_EQ(f.stored("D1")->errorCode, c.code);
    const auto polls = f.service->calls(Op::waitForZip);
    ASSERT_EQ(polls.size(), c.polls);
    if (!polls.empty()) {
      // The launch poll uses a zero timeout, a single check rather than a wait. The second poll is
      // the regular 600-second wait.
      EXPECT_EQ(polls[0].timeout, 0s);
      EXPECT_EQ(polls[0].pollEvery, 1s);
      EXPECT_EQ(polls[0].quivelUsername, "acme");
    }
    if (polls.size() == 2) {
      EXPECT_EQ(polls[1].timeout, 600s);
    }
    EXPECT_EQ(f.notifier->ready.size(), c.ready ? 1u : 0u);
    EXPECT_EQ(model->shareURL().has_value(), c.ready);
    EXPECT_TRUE(f.clipboard.empty());  // a link found at launch is not copied
    // Expected true in every case, even those where the draft ends failed.
    EXPECT_TRUE(model->completeSucceededThisRun());
    // rfind at position 0 is a prefix match, because the line ends with the error's own text.
    bool sawLine = false;
    for (const auto& m : log.sink().messages())
      if (m.rfind("orvane transfer: resume zip-wait poll failed transiently for draft D1, leaving it in .zipWait: ", 0) == 0)
        sawLine = true;
    EXPECT_EQ(sawLine, c.logged);
  }
}

// At the fixed now, the failed draft eight days old is deleted and the one six days old is kept.
// The done draft is deleted one minute after its update, so done drafts do not wait for an age.
TEST_F(Launch, FinishedDraftsAreSweptByAge) {
  // Now is 2026-03-10T12:00:00Z.
  clock->setWall(std::chrono::system_clock::time_point(std::chrono::seconds(1773144000)));
  const auto at = [&](const std::string& id, DraftState state, const std::string& updated) {
    stageDraft(id, {local("i" + id)}, state, std::nullopt, updated);
  };
  at("old-failed", DraftState::failed, "2026-03-02T12:00:00Z");  // 8 days
  at("recent-failed", DraftState::failed, "2026-03-04T12:00:00Z");  // 6 days
  at("recent-done", DraftState::done, "2026-03-10T11:59:00Z");
  auto model = makeModel();
  await(model->resumeDraftsAfterLaunch());
  EXPECT_FALSE(stored("old-failed"));
  EXPECT_TRUE(stored("recent-failed"));
  EXPECT_FALSE(stored("recent-done"));
}

TEST_F(TransferModelFixture, ReloadAdoptsOrRefreshesOnlyAStagedOrQueuedDraft) {
  // No draft in the model: the stored one is adopted.
  haveDatabase = false;
  auto model = makeModel();
  haveDatabase = true;
  stageDraft("D1", {local("a")});
  EXPECT_TRUE(model->reloadDraftFromDatabase());
  EXPECT_EQ(model->draft()->id, "D1");

  // The extension added an item to the draft on screen.
  database->addItems({TransferDraftItem("b", "D1", DraftItemKind::orvaneFile, std::nullopt, std::nullopt, "srv", "b",
                                        std::nullopt, DraftItemState::pending, std::nullopt, std::nullopt)});
  EXPECT_TRUE(model->reloadDraftFromDatabase());
  EXPECT_EQ(model->items().size(), 2u);

  // A newer draft from the extension does not replace the one on screen.
  stageDraft("D2", {local("c")}, DraftState::staged, std::nullopt, "2026-03-01T10:00:00Z");
  // false means the model kept its draft. The newer D2 is still in the database, which is why it
  // is deleted before the send.
  EXPECT_FALSE(model->reloadDraftFromDatabase());
  EXPECT_EQ(model->draft()->id, "D1");

  // While D1 uploads, nothing is reloaded.
  database->deleteDraft("D2");
  // Holding uploads parks the run mid-send, so the reload below happens while D1 is uploading.
  service->hold(Op::uploadLocalFile);
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 1; }));
  EXPECT_FALSE(model->reloadDraftFromDatabase());
  // Releasing the hold lets the run finish before the test ends.
  service->release(Op::uploadLocalFile);
  await(run);
}

}  // namespace
}  // namespace orvane::test
