/*
 * Tests drafts queued while offline, which are sent one at a time, oldest first, once the
 * connection status allows. It also covers how a failed draft is queued, and what a discard asks
 * of the service for a draft in each state. A discard whose row cannot be deleted keeps the draft,
 * and each reset clears only its own part of the screen state.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kit/client/APIClient.h"
#include "kit/transfer/TransferError.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

using Offline = TransferModelFixture;

TEST_F(Offline, QueuedDraftsAreSentOneAtATimeAsTheStatusChanges) {
  // D1 is created an hour before D2, so it is the one sent first.
  stageDraft("D1", {local("a")}, DraftState::queuedOffline, std::nullopt, "2026-03-01T08:00:00Z");
  stageDraft("D2", {local("b")}, DraftState::queuedOffline, std::nullopt, "2026-03-01T09:00:00Z");
  offline = true;
  auto model = makeModel();
  await(model->sendDueOfflineDrafts());
  // While offline nothing is sent, so no transfer id is asked for.
  EXPECT_EQ(service->count(Op::generateId), 0u);

  offline = false;
  service->hold(Op::uploadLocalFile);
  auto first = model->sendDueOfflineDrafts();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 1; }));
  EXPECT_EQ(model->draft()->id, "D1");
  // A status change while the upload runs starts nothing.
  EXPECT_TRUE(model->sendDueOfflineDrafts().isFinished());
  service->release(Op::uploadLocalFile);
  await(first);
  EXPECT_EQ(stored("D1")->state, "done");
  // The draft that found the upload running goes at the run's end, with no further change.
  ASSERT_TRUE(spinUntil([&] { return stored("D2")->state == "done"; }));
  // Each draft got its own id, two in all.
  EXPECT_EQ(service->count(Op::generateId), 2u);
}

TEST_F(Offline, StartingWhileOfflineQueuesTheDraftAndKeepsTheMessages) {
  stageDraft("D1", {local("a")}, DraftState::staged);
  // The first send fails on quota, so an error message is shown before going offline.
  service->failNext(Op::generateId, TransferError(TransferError::Kind::quotaExceeded));
  auto model = makeModel();
  await(model->send());
  ASSERT_TRUE(model->errorMessage());

  offline = true;
  await(model->retry());
  EXPECT_EQ(stored("D1")->state, "queued_offline");
  EXPECT_EQ(model->draft()->state, "queued_offline");
  // The quota message from the failed send is still shown after the draft is queued.
  EXPECT_EQ(model->errorMessage(), "You've reached your transfer limit for this period.");
  EXPECT_FALSE(model->uploading());
}

// A Transfer completed on the service cannot take files again: queued offline, the draft forgets
// that id and its uploads, so its next run gets a new id and a discard cancels nothing.
TEST_F(Offline, ADraftFailedAfterCompleteIsQueuedWithoutItsCompletedId) {
  stageDraft("D1", {local("a")});
  // A timeout after complete leaves the draft failed_post_complete, with its completed id T1.
  service->failNext(Op::waitForZip, TransferError(TransferError::Kind::zipTimeout));
  auto model = makeModel();
  await(model->send());
  ASSERT_EQ(stored("D1")->state, "failed_post_complete");

  offline = true;
  await(model->retry());
  EXPECT_EQ(stored("D1")->state, "queued_offline");
  EXPECT_FALSE(stored("D1")->transferId);
  EXPECT_FALSE(model->draft()->transferId);
  EXPECT_EQ(itemStates("D1"), "pending");

  offline = false;
  await(model->sendDueOfflineDrafts());
  EXPECT_EQ(stored("D1")->state, "done");
  // T2 is the second generated id, and the upload count of two shows the file was uploaded again.
  EXPECT_EQ(stored("D1")->transferId, "T2");
  EXPECT_EQ(service->calls(Op::complete).back().transferId, "T2");
  EXPECT_EQ(service->count(Op::uploadLocalFile), 2u);
}

TEST(Discard, CancelsOnlyAnUploadTheServiceMayStillHold) {
  // A 404 from the API, used below to make the poll report that the service no longer knows the
  // transfer.
  const auto notFound =
      std::make_exception_ptr(OrvaneAPIRequestError::api(APIErrorPayload{404, std::nullopt, "Not Found", std::nullopt}));
  struct Case {
    const char* name;
    // Brings the model to the draft to discard.
    std::function<void(TransferEnv&, app::TransferModel&)> setUp;
    std::vector<Op> calls;  // service calls the discard makes
  };
  const std::vector<Case> cases = {
      {"staged, never had an id", [](auto&, auto&) {}, {}},
      {"uploading with an id",
       [](TransferEnv& f, app::TransferModel& m) {
         // Marks the stored draft as uploading with id T5. The reset and restore then reload it as
         // the model's current draft without starting a run.
         f.database->updateDraftState("D1", DraftState::uploading, "T5", std::nullopt, std::nullopt);
         m.resetDraftState();
         m.restoreActiveDraft();
       },
       {Op::cancelUpload}},
      {"interrupted, the service no longer knows it",
       [notFound](TransferEnv& f, app::TransferModel& m) {
         f.database->updateDraftState("D1", DraftState::uploading, "T5", std::nullopt, std::nullopt);
         // After launch an uploading draft counts as interrupted, so the discard first polls the
         // service about T5.
         TransferEnv::await(m.resumeDraftsAfterLaunch());
         f.service->failNext(Op::pollTransfer, notFound);
       },
       {Op::pollTransfer, Op::cancelUpload}},
      {"interrupted, the service has it",
       [](TransferEnv& f, app::TransferModel& m) {
         f.database->updateDraftState("D1", DraftState::uploading, "T5", std::nullopt, std::nullopt);
         TransferEnv::await(m.resumeDraftsAfterLaunch());
       },
       {Op::pollTransfer}},
      {"failed after complete",
       [](TransferEnv& f, app::TransferModel& m) {
         f.service->failNext(Op::waitForZip, TransferError(TransferError::Kind::zipFailed));
         TransferEnv::await(m.send());
         // The failed run's own calls are cleared, so only the discard's calls are left to
         // compare.
         f.service->clearCalls();
       },
       {}},
      {"waiting for the archive",
       [](TransferEnv& f, app::TransferModel& m) {
         // A draft waiting for its archive has an id, yet its discard makes no service call.
         f.database->updateDraftState("D1", DraftState::zipWait, "T5", std::nullopt, std::nullopt);
         m.resetDraftState();
         m.restoreActiveDraft();
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferEnv f;
    f.stageDraft("D1", {TransferEnv::local("a")});
    auto model = f.makeModel();
    c.setUp(f, *model);
    ASSERT_EQ(model->draft()->id, "D1");
    // Setup calls are cleared, so only the discard's calls remain.
    f.service->clearCalls();
    model->discard();
    EXPECT_FALSE(f.stored("D1"));
    EXPECT_FALSE(model->draft());
    EXPECT_TRUE(model->items().empty());
    // A shown draft loads its target's plan on its own, and a setUp that spins the event loop
    // lets that fetch start: it may reach the service after clearCalls. Only the discard's calls count.
    const auto discardCalls = [&] {
      std::vector<Op> made;
      for (const auto& call : f.service->calls())
        if (call.op != Op::fetchPlan) made.push_back(call.op);
      return made;
    };
    // An interrupted draft's discard checks with the service in the background, so its task is
    // awaited first.
    TransferEnv::await(model->pendingInterruptedDiscardTask());
    if (!c.calls.empty()) {
      // Waits until the expected number of calls has arrived, and prints what was made if it never
      // does.
      ASSERT_TRUE(spinUntil([&] { return discardCalls().size() >= c.calls.size(); }))
          << ::testing::PrintToString(discardCalls());
    }
    // Lets queued work finish, so any call beyond those expected would also be seen.
    TransferEnv::settle();
    EXPECT_EQ(discardCalls(), c.calls);
  }
}

TEST_F(TransferModelFixture, ADraftWhoseRowCannotBeDeletedIsNotDiscarded) {
  stageDraft("D1", {local("a")});
  database->updateDraftState("D1", DraftState::uploading, "T5", std::nullopt, std::nullopt);
  auto model = makeModel();
  // The trigger goes in after the model has restored the draft, so only the discard's delete
  // fails.
  refuse("DELETE", "transfer_drafts");
  const auto gone = model->discard();
  await(gone);
  // The discard's future yields false, and the model keeps its draft and items. No cancel is sent
  // for T5.
  EXPECT_FALSE(gone.result());
  EXPECT_EQ(model->draft()->id, "D1");
  EXPECT_EQ(model->items().size(), 1u);
  EXPECT_TRUE(stored("D1"));
  EXPECT_EQ(service->count(Op::cancelUpload), 0u);
}

TEST_F(TransferModelFixture, ResetsClearWhatTheirScreenNoLongerShows) {
  stageDraft("D1", {local("a")});
  service->failNext(Op::generateId, TransferError(TransferError::Kind::quotaExceeded));
  auto model = makeModel();
  await(model->send());
  ASSERT_TRUE(model->errorMessage());

  // Resetting after done clears the draft but keeps the error message. Only resetDraftState clears
  // that.
  model->resetAfterDone();
  EXPECT_FALSE(model->draft());
  EXPECT_TRUE(model->errorMessage());
  model->resetDraftState();
  EXPECT_FALSE(model->errorMessage());
}

}  // namespace
}  // namespace orvane::test
