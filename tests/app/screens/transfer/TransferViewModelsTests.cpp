/*
 * Drives the transfer screens' view models (staged, uploading, done and error) against one
 * transfer through the fixture, which stages drafts in the database, opens the model, and can make
 * service calls fail, hold or release. Each view model is attached with setTransfer(face) after
 * open() and reads its display state from the shared model. Going home is reported through the
 * discarded signal, which QSignalSpy counts. Asynchronous work is waited on with await,
 * awaitDraftWrites, settle or spinUntil before the database or the signals are checked.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/screens/transfer/TransferDoneViewModel.h"
#include "app/screens/transfer/TransferErrorViewModel.h"
#include "app/screens/transfer/TransferStagedViewModel.h"
#include "app/screens/transfer/TransferUploadingViewModel.h"
#include "kit/transfer/TransferError.h"
#include "tests/app/screens/transfer/TransferScreensFixture.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
using namespace app::transfer_screens;
using Screens = TransferScreensFixture;

// Back on a draft with items opens the discard card, and cancelling keeps the draft stored with no
// signal. Once the last item is removed, the empty zone shows and back deletes the draft without
// asking, then discarded fires and the model holds no draft.
TEST_F(Screens, StagedBackOpensTheCardWithItemsAndGoesHomeWithout) {
  stageDraft("D1", {local("a")});
  open();
  TransferStagedViewModel staged;
  staged.setTransfer(face);
  QSignalSpy home(&staged, &TransferStagedViewModel::discarded);
  staged.back();
  EXPECT_TRUE(staged.confirmingDiscard());
  staged.cancelDiscard();
  EXPECT_FALSE(staged.confirmingDiscard());
  EXPECT_TRUE(stored("D1"));
  // Lets queued work run so that a late discarded would be counted before the zero check.
  settle();
  EXPECT_EQ(home.count(), 0);

  staged.removeItem("a");
  // Waited on so the removal has reached the draft before the empty zone is checked.
  awaitDraftWrites();
  EXPECT_TRUE(staged.showsEmptyZone());
  staged.back();
  EXPECT_FALSE(stored("D1"));
  // The signal can arrive on a later loop turn, so the loop is spun until it does.
  EXPECT_TRUE(spinUntil([&] { return home.count() == 1; }));
  EXPECT_FALSE(model->draft());
}

// A failed run's draft is discarded from both the staged and the error screen while the database
// refuses deletes. Neither screen emits discarded, the error screen's card closes, and the model
// keeps D1.
TEST_F(Screens, ADiscardWhoseDeleteFailsStaysOnScreen) {
  stageDraft("D1", {local("a")});
  // Failing the id request leaves the draft in the failed state that the error screen shows.
  service->failNext(Op::generateId, TransferError(TransferError::Kind::quotaExceeded));
  open();
  await(model->send());
  ASSERT_EQ(model->draft()->state, "failed");
  // Makes the database reject DELETE on transfer_drafts, so the discards' deletes fail.
  refuse("DELETE", "transfer_drafts");
  TransferStagedViewModel staged;
  staged.setTransfer(face);
  QSignalSpy stagedHome(&staged, &TransferStagedViewModel::discarded);
  staged.back();
  staged.confirmDiscard();
  TransferErrorViewModel failed;
  failed.setTransfer(face);
  QSignalSpy failedHome(&failed, &TransferErrorViewModel::discarded);
  failed.askDiscard();
  failed.confirmDiscard();
  EXPECT_FALSE(failed.confirmingDiscard());
  awaitDraftWrites();
  settle();
  EXPECT_EQ(stagedHome.count(), 0);
  EXPECT_EQ(failedHome.count(), 0);
  EXPECT_EQ(model->draft()->id, "D1");
}

// Both a staged and an offline-queued draft show send-to and enable Create; only the queued one
// shows the offline note and greys send-to. The first saved target, Acme, is shown, and one
// 1000-byte item sums to 1 items · 1 KB.
TEST_F(Screens, StagedActionRegionAndEnabledStatesFollowTheDraft) {
  struct Case {
    const char* name;
    DraftState state;
    bool offlineNote;
    bool sendTo;
  };
  for (const auto& c : {Case{"staged", DraftState::staged, false, true},
                        Case{"queued", DraftState::queuedOffline, true, false}}) {
    SCOPED_TRACE(c.name);
    // A fresh environment per case, so the two drafts named D1 never share a database.
    TransferScreensEnv f;
    f.saveTargets({{"q1", "acme", "Acme"}, {"q2", "bolt", "Bolt"}});
    f.stageDraft("D1", {local("a", 1000)}, c.state);
    f.open();
    TransferStagedViewModel staged;
    staged.setTransfer(f.face);
    EXPECT_EQ(staged.showsOfflineNote(), c.offlineNote);
    EXPECT_TRUE(staged.showsSendTo());
    EXPECT_EQ(staged.sendToEnabled(), c.sendTo);
    EXPECT_EQ(staged.sendToName(), "Acme");
    EXPECT_EQ(staged.summary(), "1 items \u00B7 1 KB");
    EXPECT_TRUE(staged.createEnabled());
  }
}

// Send-to moves through the two saved targets and wraps back to the first. While a run is held at
// id generation, send-to, Create and editing are disabled, and pressing send-to, removing an item
// or going back leave the target, the item count and the stored draft as they were.
TEST_F(Screens, SendToCyclesAndIsRefusedWhileARunStarts) {
  saveTargets({{"q1", "acme", "Acme"}, {"q2", "bolt", "Bolt"}});
  stageDraft("D1", {local("a")});
  open();
  TransferStagedViewModel staged;
  staged.setTransfer(face);
  staged.pressSendTo();
  EXPECT_EQ(staged.sendToName(), "Bolt");
  staged.pressSendTo();
  EXPECT_EQ(staged.sendToName(), "Acme");

  // Holding id generation keeps the run started but unfinished while the checks run; release and
  // await then let it end within the test.
  service->hold(Op::generateId);
  auto run = model->send();
  EXPECT_FALSE(staged.sendToEnabled());
  EXPECT_FALSE(staged.createEnabled());
  EXPECT_FALSE(staged.editable());
  staged.pressSendTo();
  staged.removeItem("a");
  staged.back();
  EXPECT_FALSE(staged.confirmingDiscard());
  EXPECT_EQ(staged.sendToName(), "Acme");
  EXPECT_EQ(model->items().size(), 1u);
  EXPECT_TRUE(stored("D1"));
  service->release(Op::generateId);
  await(run);
}

// The field keeps at most 30 characters, so typing 31 stores the first 30. Clearing the field
// clears the stored password but leaves the switch on. Switching off empties the field and the
// password, while the 30-day expiry set earlier stays in the model and, once written, in the
// database.
TEST_F(Screens, ThePasswordToggleStoresWhatTheFieldKeeps) {
  stageDraft("D1", {local("a")});
  open();
  model->updateOptions(std::nullopt, 30);
  TransferStagedViewModel staged;
  staged.setTransfer(face);
  staged.readPassword();
  EXPECT_FALSE(staged.passwordEnabled());
  ASSERT_TRUE(staged.passwordAllowed());

  staged.pressPasswordSwitch();  // on, nothing typed
  EXPECT_TRUE(staged.passwordEnabled());
  EXPECT_FALSE(model->draft()->password);
  const QString thirtyOne = QString(30, 'x') + "y";
  EXPECT_EQ(staged.editPassword(thirtyOne), QString(30, 'x'));
  EXPECT_EQ(model->draft()->password, std::string(30, 'x'));
  EXPECT_EQ(staged.editPassword(""), "");  // all deleted: none, the switch stays on
  EXPECT_FALSE(model->draft()->password);
  EXPECT_TRUE(staged.passwordEnabled());
  staged.editPassword("pw");
  staged.pressPasswordSwitch();  // off
  EXPECT_FALSE(staged.passwordEnabled());
  EXPECT_TRUE(staged.passwordText().isEmpty());
  EXPECT_FALSE(model->draft()->password);
  EXPECT_EQ(model->draft()->expireDays, 30);
  // The options write is asynchronous, so it is awaited before the database is read.
  await(model->pendingOptionsWrite());
  EXPECT_EQ(database->draftPassword("D1"), std::nullopt);
  EXPECT_EQ(database->activeDraft("q1")->expireDays, 30);
}

// A plan-upgrade hint from a failed options call stays with that transfer: after the done screen
// is left, a freshly staged and reloaded D2 shows no hints.
TEST_F(Screens, AnOptionsHintStaysWithItsTransfer) {
  stageDraft("D1", {local("a")});
  // The service refuses the password option, which the model turns into the upgrade hint asserted
  // below.
  service->failNext(Op::setOptions, TransferError(TransferError::Kind::planForbidsPassword));
  open();
  model->updateOptions("pw", std::nullopt);
  await(model->send());
  ASSERT_EQ(model->optionsUpgradeHint(), "Password protection needs a plan upgrade.");
  TransferDoneViewModel done;
  done.setTransfer(face);
  done.back();
  awaitDraftWrites();

  stageDraft("D2", {local("b")});
  // D2 is staged straight into the database, so the model has to reload before it sees it.
  ASSERT_TRUE(model->reloadDraftFromDatabase());
  ASSERT_EQ(model->draft()->id, "D2");
  TransferStagedViewModel staged;
  staged.setTransfer(face);
  EXPECT_EQ(staged.hints(), QStringList()) << "the next draft starts without the last one's hint";
}

// Five presses show the plan's four expiry choices in order and wrap back to 7 days.
TEST_F(Screens, TheExpiryButtonCyclesWithinThePlan) {
  stageDraft("D1", {local("a")});
  open();
  TransferStagedViewModel staged;
  staged.setTransfer(face);
  ASSERT_TRUE(staged.expiryEnabled());
  std::vector<std::string> shown;
  for (int press = 0; press < 5; ++press) {
    shown.push_back(staged.expiryText().toStdString());
    staged.pressExpiry();
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"7 days", "15 days", "30 days", "90 days", "7 days"}));
  // Each press writes the options; the pending write is awaited so none is still running when the
  // test ends.
  await(model->pendingOptionsWrite());
}

// 1001 one-byte items make Create stop for confirmation without requesting an id. The message sums
// them as 1 KB. sendAnyway clears the prompt and the run goes on to done.
TEST_F(Screens, ALargeTransferAsksFirstThenSendsAnyway) {
  std::vector<TransferDraftItem> many;
  for (int i = 0; i < 1001; ++i) many.push_back(local("f" + std::to_string(i), 1));
  stageDraft("D1", many);
  open();
  TransferStagedViewModel staged;
  staged.setTransfer(face);
  staged.create();
  EXPECT_TRUE(model->needsConfirmation());
  EXPECT_EQ(staged.largeTransferMessage(), "1001 items \u00B7 1 KB \u2014 this is a large transfer.");
  EXPECT_EQ(service->count(Op::generateId), 0u);
  staged.sendAnyway();
  EXPECT_FALSE(model->needsConfirmation());
  ASSERT_TRUE(spinUntil([&] { return stored("D1")->state == "done"; }));
}

// The server folder counts as already uploaded, so the counter starts at 1 of 3 and steps once per
// local upload.
TEST_F(Screens, TheUploadingCounterCountsServerItemsAndFollowsEachUpload) {
  stageDraft("D1", {local("a"), server("s", DraftItemKind::orvaneFolder, "srvD"), local("b")});
  open();
  TransferUploadingViewModel uploading;
  uploading.setTransfer(face);
  EXPECT_EQ(uploading.title(), "Sending 3 items\u2026");
  EXPECT_EQ(uploading.counter(), "1 of 3 uploaded");
  std::vector<QString> counters;
  // counterChanged can fire without new text, so only changes of the text are recorded.
  QObject::connect(&uploading, &TransferUploadingViewModel::counterChanged, [&] {
    if (counters.empty() || counters.back() != uploading.counter()) counters.push_back(uploading.counter());
  });
  await(model->send());
  EXPECT_EQ(counters, (std::vector<QString>{"1 of 3 uploaded", "2 of 3 uploaded", "3 of 3 uploaded"}));
}

// With every option applied, the done screen shows the copied line and confetti and no warning.
// When the plan set for q1 drops the password, the link still comes back, but with a warning and
// without the copied line or confetti. Neither case shows a hint.
TEST_F(Screens, DoneBranchesFollowTheWarningAndTheCopy) {
  struct Case {
    const char* name;
    std::function<void(TransferEnv&)> script;
    bool warning, copiedLine, confetti;
    const char* hint;
  };
  const std::vector<Case> cases = {
      {"all applied", [](TransferEnv&) {}, false, true, true, ""},
      {"plan drops the password",
       [](TransferEnv& f) {
         f.service->setPlan("q1", PlanDTO{false, true});
       },
       true, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferScreensEnv f;
    f.stageDraft("D1", {local("a")});
    // The script runs before open so that the changed plan is in place for the run.
    c.script(f);
    f.open();
    f.model->updateOptions("pw", std::nullopt);
    TransferEnv::await(f.model->send());
    TransferDoneViewModel done;
    done.setTransfer(f.face);
    EXPECT_TRUE(done.hasLink());
    EXPECT_EQ(done.showsWarning(), c.warning);
    EXPECT_EQ(done.showsCopiedLine(), c.copiedLine);
    EXPECT_EQ(done.showsConfetti(), c.confetti);
    EXPECT_EQ(done.hintText(), c.hint);
  }
}

// A zip-waiting draft with transfer T5, resumed at launch, reaches a link without claiming it was
// copied until copy is pressed. Each copy restarts the toast's timer, which the manual clock steps
// through exactly: 1399 ms after the third copy the toast is still showing, and at 1400 ms it is
// gone. Back then drops the draft from the model and the database.
TEST_F(Screens, ALinkFoundAtLaunchIsNotSaidToBeCopiedUntilCopy) {
  stageDraft("D1", {local("a")}, DraftState::zipWait, "T5");
  open();
  await(model->resumeDraftsAfterLaunch());
  TransferDoneViewModel done;
  auto manual = std::make_shared<ManualAppClock>();
  done.setClock(manual);
  done.setTransfer(face);
  ASSERT_TRUE(done.hasLink());
  EXPECT_FALSE(done.showsCopiedLine());

  // Copy three times a second apart: the toast stays until 1.4 s after the last.
  done.copy();
  EXPECT_TRUE(done.showsToast());
  manual->advance(1s);
  done.copy();
  manual->advance(1s);
  done.copy();
  manual->advance(1399ms);
  EXPECT_TRUE(done.showsToast());
  manual->advance(1ms);
  EXPECT_FALSE(done.showsToast());
  EXPECT_EQ(clipboard.size(), 3u);
  EXPECT_TRUE(done.showsCopiedLine());

  done.back();
  EXPECT_FALSE(model->draft());
  EXPECT_FALSE(stored("D1"));
}

// With no draft there is no link: copy neither toasts nor writes to the clipboard, and the link
// reads as a dash. manageURL appends /settings/transfers to the base URL.
TEST_F(Screens, CopyWithoutALinkDoesNothing) {
  open();
  TransferDoneViewModel done;
  done.setTransfer(face);
  done.copy();
  EXPECT_FALSE(done.showsToast());
  EXPECT_TRUE(clipboard.empty());
  EXPECT_EQ(done.linkText(), "\u2014");
  EXPECT_EQ(TransferDoneViewModel::manageURL(QUrl("https://orvane.example")).toString(),
            "https://orvane.example/settings/transfers");
}

// Try Again is disabled from the moment a retry starts, which holding id generation makes visible.
// It is enabled again once the retried run has finished and the draft is done.
TEST_F(Screens, TryAgainIsGreyedWhileARunGoes) {
  stageDraft("D1", {local("a")});
  service->failNext(Op::generateId, TransferError(TransferError::Kind::quotaExceeded));
  open();
  await(model->send());
  TransferErrorViewModel failed;
  failed.setTransfer(face);
  EXPECT_EQ(failed.message(), "You've reached your transfer limit for this period.");
  EXPECT_TRUE(failed.tryAgainEnabled());
  service->hold(Op::generateId);
  failed.tryAgain();
  EXPECT_FALSE(failed.tryAgainEnabled());
  service->release(Op::generateId);
  ASSERT_TRUE(spinUntil([&] { return stored("D1")->state == "done"; }));
  EXPECT_TRUE(spinUntil([&] { return failed.tryAgainEnabled(); }));
}

}  // namespace
}  // namespace orvane::test
