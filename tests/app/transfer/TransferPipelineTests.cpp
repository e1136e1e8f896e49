/*
 * Tests a full send run. The model asks for a transfer id, uploads each local item, and completes
 * with the local file ids plus the server file and folder ids. It then waits for the archive,
 * copies the share link and notifies. The tests also record how a failure at each step is stored.
 * Retry reuses the id before complete and takes a new one after it. Cancel restages a draft only
 * during uploads. Large drafts ask for confirmation, and the progress budget is split among local
 * items by size.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kit/transfer/TransferError.h"
#include "platform/http/URLError.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

using Pipeline = TransferModelFixture;

TEST_F(Pipeline, AStagedDraftIsUploadedCompletedAndItsLinkCopied) {
  // Two local items of sizes 1 and 3, plus one server file and one server folder.
  stageDraft("D1", {local("a", 1), server("s", DraftItemKind::orvaneFile, "srvF"),
                    server("f", DraftItemKind::orvaneFolder, "srvD"), local("b", 3)});
  auto model = makeModel();
  await(model->send());

  const auto complete = service->calls(Op::complete);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].transferId, "T1");
  EXPECT_EQ(complete[0].quivelId, "q1");
  // Server items are not uploaded; they pass their ids in the lists, so only the two local items
  // appear as files.
  EXPECT_EQ(complete[0].fileIds, std::vector<std::string>{"srvF"});
  EXPECT_EQ(complete[0].folderIds, std::vector<std::string>{"srvD"});
  ASSERT_EQ(complete[0].files.size(), 2u);
  for (const auto& upload : service->calls(Op::uploadLocalFile)) {
    // 104857600 bytes is 100 MiB and 5368709120 bytes is 5 GiB, passed with every local upload.
    EXPECT_EQ(upload.partSize, 104857600);
    EXPECT_EQ(upload.singlePutLimit, 5368709120);
  }
  EXPECT_EQ(stored("D1")->state, "done");
  EXPECT_EQ(model->draft()->state, "done");
  // States follow staging order. The server items stay pending because nothing is uploaded for
  // them.
  EXPECT_EQ(itemStates("D1"), "uploaded,pending,pending,uploaded");
  // The target's user name "acme" becomes the host in front of the web address, and the path ends
  // in the transfer id.
  const std::string link = "https://acme.orvane.example/download/T1";
  EXPECT_EQ(model->shareURL()->string(), link);
  EXPECT_EQ(clipboard, std::vector<std::string>{link});
  settle();
  ASSERT_EQ(notifier->ready.size(), 1u);
  // The second URL of the notification is the web address's transfer settings page.
  EXPECT_EQ(notifier->ready[0].second, "https://orvane.example/settings/transfers");
  // The fraction follows progress reported on the main thread, so it may reach 1.0 only after the
  // run ends.
  EXPECT_TRUE(spinUntil([&] { return model->uploadedFraction() == 1.0; }));
  EXPECT_FALSE(model->uploading());
  EXPECT_FALSE(model->canCancel());
}

// Each step of a run failing once: what the row, the items and the screen show afterwards.
TEST_F(Pipeline, AFailureAtEachStepIsRecordedWithItsCodeAndMessage) {
  struct Case {
    const char* name;
    std::function<void(TransferEnv&)> fail;
    const char* state;
    const char* code;
    std::optional<std::string> transferId;
    const char* items;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no service", [](auto& f) { f.haveService = false; }, "failed", "no_session", std::nullopt, "pending,pending",
       "You're not connected to a Quivel yet."},
      {"generateId refused",
       [](auto& f) { f.service->failNext(Op::generateId, TransferError(TransferError::Kind::quotaExceeded)); },
       "failed", "quota_exceeded", std::nullopt, "pending,pending",
       "You've reached your transfer limit for this period."},
      {"second upload dropped",
       [](auto& f) {
         // The first local upload passes and the second fails, so only "a" ends uploaded.
         f.service->passNext(Op::uploadLocalFile);
         f.service->failNext(Op::uploadLocalFile, http::URLError(http::URLError::networkConnectionLost, "lost"));
       },
       "failed", "unknown", "T1", "uploaded,failed",
       "The connection dropped. Nothing was shared and no link was created."},
      {"complete refused",
       [](auto& f) { f.service->failNext(Op::complete, TransferError(TransferError::Kind::sizeExceeded)); }, "failed",
       "size_exceeded", "T1", "uploaded,uploaded", "This transfer is larger than your plan allows."},
      {"archive failed",
       [](auto& f) { f.service->failNext(Op::waitForZip, TransferError(TransferError::Kind::zipFailed)); },
       "failed_post_complete", "zip_failed", "T1", "uploaded,uploaded",
       "We couldn't finish preparing your link. Nothing was shared."},
      {"link wait dropped",
       [](auto& f) {
         f.service->failNext(Op::waitForZip, http::URLError(http::URLError::networkConnectionLost, "lost"));
       },
       "failed_post_complete", "unknown", "T1", "uploaded,uploaded",
       "The connection dropped before your link was ready."},
  };
  // Each case scripts its failure before the model exists, so the first send meets it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferEnv f;
    f.stageDraft("D1", {local("a"), local("b")});
    c.fail(f);
    auto model = f.makeModel();
    await(model->send());
    settle();

    const auto row = f.stored("D1");
    EXPECT_EQ(row->state, c.state);
    EXPECT_EQ(row->errorCode, c.code);
    EXPECT_EQ(row->transferId, c.transferId);
    EXPECT_EQ(f.itemStates("D1"), c.items);
    EXPECT_EQ(model->draft()->state, c.state);
    EXPECT_EQ(model->errorMessage(), c.message);
    EXPECT_FALSE(model->canCancel());
    // After any failure the screen shows no current item, no upload and no cancel.
    EXPECT_FALSE(model->currentItemId());
    EXPECT_FALSE(model->uploading());
    // The notifier gets exactly the message shown on screen, once.
    EXPECT_EQ(f.notifier->failed, std::vector<std::string>{c.message});
    EXPECT_TRUE(f.clipboard.empty());
  }
}

TEST_F(Pipeline, ARunNeedsATargetOrASyncedQuivel) {
  struct Case {
    const char* name;
    bool target;
    bool synced;
    const char* state;
  };
  // Either a draft target or a synced quivel is enough to run. With neither, the run fails with
  // no_session.
  for (const auto& c : {Case{"target, nothing synced", true, false, "done"},
                        Case{"synced, no target", false, true, "done"},
                        Case{"neither", false, false, "failed"}}) {
    SCOPED_TRACE(c.name);
    TransferEnv f;
    f.draftsHaveTarget = c.target;
    f.stageDraft("D1", {local("a")});
    if (!c.synced) f.synced.clear();
    auto model = f.makeModel();
    await(model->send());
    EXPECT_EQ(f.stored("D1")->state, c.state);
    if (std::string(c.state) == "failed") {
      EXPECT_EQ(f.stored("D1")->errorCode, "no_session");
    }
  }
}

TEST_F(Pipeline, CancelWhileWaitingForTheFirstIdDoesNothing) {
  stageDraft("D1", {local("a")});
  service->hold(Op::generateId);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::generateId) == 1; }));
  EXPECT_TRUE(model->canCancel());
  // The cancel is ignored while the id is being generated: canCancel stays true and the run goes
  // on to done with no cancel call.
  model->cancelSending();
  EXPECT_TRUE(model->canCancel());
  service->release(Op::generateId);
  await(run);
  EXPECT_EQ(stored("D1")->state, "done");
  EXPECT_EQ(service->count(Op::cancelUpload), 0u);
}

TEST_F(Pipeline, CancelDuringAnUploadStagesTheDraftAgain) {
  stageDraft("D1", {local("a"), local("b")});
  service->hold(Op::uploadLocalFile);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 1; }));
  // The held upload reported half its file: a quarter of the run.
  ASSERT_TRUE(spinUntil([&] { return model->uploadedFraction() > 0; }));
  // Two items of size 10 each weigh half the run, so half of "a" is half of a half, 0.25.
  EXPECT_DOUBLE_EQ(model->uploadedFraction(), 0.25);
  EXPECT_EQ(model->currentItemId(), "a");
  EXPECT_EQ(stored("D1")->state, "uploading");

  model->cancelSending();
  await(run);
  settle();
  EXPECT_FALSE(model->uploading());
  // The cancel returns the draft to staged, forgets T1 and resets every item, both in the row and
  // in the model.
  EXPECT_EQ(stored("D1")->state, "staged");
  EXPECT_FALSE(stored("D1")->transferId);
  EXPECT_EQ(model->draft()->state, "staged");
  EXPECT_FALSE(model->draft()->transferId);
  EXPECT_EQ(itemStates("D1"), "pending,pending");
  EXPECT_EQ(model->uploadedFraction(), 0);
  EXPECT_FALSE(model->rootProgress());
  EXPECT_FALSE(model->currentItemId());
  EXPECT_EQ(service->count(Op::complete), 0u);
  EXPECT_TRUE(notifier->failed.empty());
  // The cancel of T1 reaches the service after the run has ended.
  ASSERT_TRUE(spinUntil([&] { return service->count(Op::cancelUpload) == 1; }));
  EXPECT_EQ(service->calls(Op::cancelUpload)[0].transferId, "T1");
  // Cancelled once, the draft can be sent again.
  EXPECT_TRUE(model->canSend());
}

TEST_F(Pipeline, RetryBeforeCompleteReusesTheIdAndSkipsUploadedItems) {
  stageDraft("D1", {local("a"), local("b")});
  // "a" uploads and gets file id F1. The timeout on "b" then fails the run before complete.
  service->passNext(Op::uploadLocalFile);
  service->failNext(Op::uploadLocalFile, http::URLError(http::URLError::timedOut, "slow"));
  auto model = makeModel();
  await(model->send());
  ASSERT_EQ(stored("D1")->state, "failed");

  await(model->retry());
  // Still one generated id: the retry kept T1. The third upload is only "b".
  EXPECT_EQ(service->count(Op::generateId), 1u);
  const auto uploads = service->calls(Op::uploadLocalFile);
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[2].path, "/nonexistent/b");
  const auto complete = service->calls(Op::complete);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].transferId, "T1");
  ASSERT_EQ(complete[0].files.size(), 2u);
  // The completed file list still leads with "a"'s F1 from the first run.
  EXPECT_EQ(complete[0].files[0].fileId, "F1");
  EXPECT_EQ(stored("D1")->state, "done");
  EXPECT_FALSE(model->errorMessage());
  // An item already uploaded adds nothing to the new run's progress.
  // The fraction follows the progress on the main thread, possibly after the run has ended.
  EXPECT_TRUE(spinUntil([&] { return model->uploadedFraction() == 0.5; }));
}

TEST_F(Pipeline, RetryAfterCompleteGetsANewIdAndUploadsEverythingAgain) {
  stageDraft("D1", {local("a"), local("b")});
  service->failNext(Op::waitForZip, TransferError(TransferError::Kind::zipTimeout));
  auto model = makeModel();
  await(model->send());
  ASSERT_EQ(stored("D1")->state, "failed_post_complete");
  // A draft failed after complete cannot be sent again, only retried.
  EXPECT_FALSE(model->canSend());

  await(model->retry());
  EXPECT_EQ(service->count(Op::generateId), 2u);
  // Four uploads: both items in the first run and both again under the new id.
  EXPECT_EQ(service->count(Op::uploadLocalFile), 4u);
  const auto complete = service->calls(Op::complete);
  ASSERT_EQ(complete.size(), 2u);
  EXPECT_EQ(complete[1].transferId, "T2");
  EXPECT_EQ(stored("D1")->transferId, "T2");
  EXPECT_EQ(stored("D1")->state, "done");
}

TEST_F(Pipeline, CancelWhileACompletedDraftWaitsForItsNewIdLeavesTheCompletedTransferAlone) {
  stageDraft("D1", {local("a")});
  service->failNext(Op::waitForZip, TransferError(TransferError::Kind::zipFailed));
  auto model = makeModel();
  await(model->send());
  ASSERT_EQ(stored("D1")->state, "failed_post_complete");

  service->hold(Op::generateId);
  auto run = model->retry();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::generateId) == 1; }));
  // On a retry after complete, a cancel during id generation is ignored and nothing is cancelled
  // for T1; the run finishes under T2.
  model->cancelSending();
  service->release(Op::generateId);
  await(run);
  EXPECT_EQ(service->count(Op::cancelUpload), 0u);
  EXPECT_EQ(stored("D1")->transferId, "T2");
  EXPECT_EQ(stored("D1")->state, "done");
}

TEST_F(Pipeline, RetryOnlyRestartsAFailedDraft) {
  stageDraft("D1", {local("a")});
  auto model = makeModel();
  // Retry does nothing for a staged draft, and later for a done one; the single id comes from the
  // send.
  await(model->retry());  // staged
  EXPECT_EQ(service->count(Op::generateId), 0u);
  await(model->send());
  ASSERT_EQ(model->draft()->state, "done");
  await(model->retry());
  EXPECT_EQ(service->count(Op::generateId), 1u);
}

TEST_F(Pipeline, LargeTransfersAskForConfirmationJustAboveTheLimits) {
  struct Case {
    const char* name;
    std::vector<TransferDraftItem> items;
    bool confirm;
  };
  const auto serverItems = [](int n) {
    std::vector<TransferDraftItem> out;
    for (int i = 0; i < n; ++i)
      out.push_back(server("s" + std::to_string(i), DraftItemKind::orvaneFile, "id" + std::to_string(i)));
    return out;
  };
  const std::vector<Case> cases = {
      {"exactly 10 GiB", {local("a", 10737418240.0)}, false},
      {"one byte more", {local("a", 10737418240.0), local("b", 1)}, true},
      {"1000 items", serverItems(1000), false},
      {"1001 items", serverItems(1001), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferEnv f;
    f.stageDraft("D1", c.items);
    auto model = f.makeModel();
    await(model->send());
    EXPECT_EQ(model->needsConfirmation(), c.confirm);
    // While confirmation is pending, the send asks for no id.
    EXPECT_EQ(f.service->count(Op::generateId), c.confirm ? 0u : 1u);
    if (c.confirm) {
      // "Send anyway" starts the run directly.
      await(model->startUpload());
      EXPECT_EQ(f.stored("D1")->state, "done");
    }
  }
}

TEST_F(Pipeline, ASecondStartWhileRunningChangesNothing) {
  stageDraft("D1", {local("a")});
  service->hold(Op::uploadLocalFile);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 1; }));
  // A start during a running upload returns a finished future, and no second id or upload follows.
  EXPECT_TRUE(model->startUpload().isFinished());
  EXPECT_EQ(service->count(Op::generateId), 1u);
  service->release(Op::uploadLocalFile);
  await(run);
  EXPECT_EQ(service->count(Op::uploadLocalFile), 1u);
}

TEST_F(Pipeline, AnEmptyDraftCompletesWithEmptyLists) {
  stageDraft("D1", {});
  auto model = makeModel();
  await(model->startUpload());
  ASSERT_EQ(service->count(Op::complete), 1u);
  EXPECT_TRUE(service->calls(Op::complete)[0].files.empty());
  // The root progress still totals 100 units with no items to upload.
  EXPECT_EQ(model->rootProgress()->totalUnitCount(), 100);
}

TEST_F(Pipeline, AModelDestroyedMidUploadStopsItsCalls) {
  stageDraft("D1", {local("a")});
  service->hold(Op::uploadLocalFile);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 1; }));
  // Destroying the model stops the held upload. No complete follows, and the row stays uploading.
  model.reset();
  // The held call saw the stop; its late answer reaches nobody.
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 0; }));
  settle();
  EXPECT_EQ(service->count(Op::complete), 0u);
  EXPECT_EQ(stored("D1")->state, "uploading");
}

TEST_F(Pipeline, StateWritersMirrorTheDraftWhetherOrNotTheRowTakesIt) {
  stageDraft("D1", {local("a")}, DraftState::staged, "T5");
  auto model = makeModel();
  int draftChanges = 0;
  QObject::connect(model.get(), &app::TransferModel::draftChanged, [&] { ++draftChanges; });
  // Updates to the drafts table now fail, so both writers below change only the in-memory draft.
  refuse("UPDATE", "transfer_drafts");
  model->persistState(DraftState::queuedOffline);
  model->clearTransferId();
  EXPECT_EQ(model->draft()->state, "queued_offline");
  EXPECT_FALSE(model->draft()->transferId);
  EXPECT_EQ(stored("D1")->state, "staged");
  EXPECT_EQ(stored("D1")->transferId, "T5");
  // Each real change emits draftChanged once, even though the row kept its old values.
  EXPECT_EQ(draftChanges, 2);
  model->persistState(DraftState::queuedOffline);  // unchanged: no notification
  EXPECT_EQ(draftChanges, 2);

  haveDatabase = false;
  // With no database the state is not changed at all, not even in memory.
  model->persistState(DraftState::staged);
  EXPECT_EQ(model->draft()->state, "queued_offline");
}

// Splits a budget of 100 units per weighed local item by size, with the last item taking the
// remainder. Sizes 1 and 3 give 50 and 150; 1 and a million give 1 and 199. Absent or zero sizes
// split evenly, and sizes near 2^63 still give equal shares.
TEST(ProgressShares, SplitTheBudgetBySizeAndGiveTheLastTheRemainder) {
  struct Case {
    const char* name;
    std::vector<std::optional<double>> sizes;
    std::vector<std::int64_t> shares;
  };
  const std::vector<Case> cases = {
      {"1 and 3", {1.0, 3.0}, {50, 150}},
      {"1 and a million", {1.0, 1e6}, {1, 199}},
      {"absent and zeros", {std::nullopt, 0.0, 0.0}, {100, 100, 100}},
      {"sizes near 2^63", {9.2e18, 9.2e18}, {100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TransferDraftItem> items;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) items.push_back(TransferEnv::local("i" + std::to_string(i), c.sizes[i]));
    // The server item gets no share, so the map holds only the local items.
    items.push_back(TransferEnv::server("s", DraftItemKind::orvaneFile, "x"));  // not weighed
    const auto shares = app::TransferModel::progressShares(items);
    ASSERT_EQ(shares.size(), c.shares.size());
    for (std::size_t i = 0; i < c.shares.size(); ++i) EXPECT_EQ(shares.at("i" + std::to_string(i)), c.shares[i]);
  }
}

}  // namespace
}  // namespace orvane::test
