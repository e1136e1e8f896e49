// The paths on which a run, a discard, a sign-out, a cancel and the keyring meet: what is sent,
// what the screen shows, and that nothing waits on the keyring on the main thread.

#include <gtest/gtest.h>

#include <QThread>
#include <condition_variable>
#include <thread>

#include "kit/transfer/TransferError.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

// A keyring that can refuse every call, or hold every call until released; it records the
// threads it was called on.
class ScriptedKeyring final : public keychain::SecureStore {
 public:
  void set(const std::string& data, const std::string& key) override {
    enter();
    std::lock_guard lock(mutex_);
    items_[key] = data;
  }
  std::optional<std::string> get(const std::string& key) override {
    enter();
    std::lock_guard lock(mutex_);
    const auto it = items_.find(key);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  void remove(const std::string& key) override {
    enter();
    std::lock_guard lock(mutex_);
    items_.erase(key);
  }

  void setRefusing(bool value) {
    std::lock_guard lock(mutex_);
    refusing_ = value;
  }
  void setHolding(bool value) {
    {
      std::lock_guard lock(mutex_);
      holding_ = value;
    }
    changed_.notify_all();
  }
  std::vector<std::thread::id> callers() const {
    std::lock_guard lock(mutex_);
    return callers_;
  }

 private:
  void enter() {
    std::unique_lock lock(mutex_);
    callers_.push_back(std::this_thread::get_id());
    changed_.wait(lock, [&] { return !holding_; });
    if (refusing_) throw keychain::KeychainError(-1, "locked");
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> items_;
  std::vector<std::thread::id> callers_;
  bool refusing_ = false;
  bool holding_ = false;
};

struct RunOwnership : TransferModelFixture {
  // The database over the scripted keyring instead of the fixture's.
  std::shared_ptr<ScriptedKeyring> keyring = std::make_shared<ScriptedKeyring>();
  void useScriptedKeyring() {
    database = std::make_shared<SyncDatabase>(
        directory.path() / "Keyring.sqlite", [c = clock] { return c->wallNow(); }, keyring);
  }
};

TEST_F(RunOwnership, ADraftDiscardedWhileItsRunStartsIsNeverSent) {
  stageDraft("D1", {local("a")});
  service->hold(Op::generateId);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::generateId) == 1; }));

  const auto gone = model->discard();
  EXPECT_FALSE(model->uploading());
  await(gone);
  EXPECT_TRUE(gone.result());
  // The user stages again from the file manager; the new draft is adopted by a later poll (the
  // stopped run may still have its last write queued at the first).
  stageDraft("D2", {local("b"), local("c")}, DraftState::staged, std::nullopt, "2026-03-02T09:00:00Z");
  ASSERT_TRUE(spinUntil([&] { return model->reloadDraftFromDatabase(); }));
  service->release(Op::generateId);
  await(run);
  settle();

  EXPECT_EQ(service->count(Op::uploadLocalFile), 0u);
  EXPECT_EQ(service->count(Op::complete), 0u);
  EXPECT_TRUE(clipboard.empty());
  EXPECT_TRUE(notifier->ready.empty());
  EXPECT_FALSE(stored("D1"));
  ASSERT_TRUE(model->draft());
  EXPECT_EQ(model->draft()->id, "D2");
  EXPECT_EQ(model->draft()->state, "staged");
  EXPECT_EQ(model->items().size(), 2u);
  // The new draft sends on its own.
  await(model->send());
  EXPECT_EQ(stored("D2")->state, "done");
}

TEST_F(RunOwnership, ADiscardWhoseDeleteFailsStillStopsTheRun) {
  stageDraft("D1", {local("a"), local("b")});
  service->hold(Op::uploadLocalFile);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 1; }));
  refuse("DELETE", "transfer_drafts");

  const auto gone = model->discard();
  await(gone);
  EXPECT_FALSE(gone.result());
  service->release(Op::uploadLocalFile);
  await(run);
  settle();
  EXPECT_EQ(service->count(Op::complete), 0u);
  EXPECT_TRUE(clipboard.empty());
  EXPECT_EQ(model->draft()->id, "D1");
  EXPECT_EQ(stored("D1")->state, "staged");
  EXPECT_EQ(itemStates("D1"), "pending,pending");
  ASSERT_TRUE(spinUntil([&] { return service->count(Op::cancelUpload) == 1; }));
}

TEST_F(RunOwnership, AfterSignOutANewlyStagedDraftShows) {
  stageDraft("D1", {local("a")});
  service->hold(Op::uploadLocalFile);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 1; }));

  database->wipeAllTransferDrafts();
  model->reset();
  EXPECT_FALSE(model->draft());
  EXPECT_TRUE(model->items().empty());
  EXPECT_FALSE(model->uploading());
  EXPECT_FALSE(model->canCancel());
  EXPECT_TRUE(model->planByQuivel().empty());
  await(run);

  stageDraft("D2", {local("b")}, DraftState::staged, std::nullopt, "2026-03-02T09:00:00Z");
  EXPECT_TRUE(model->reloadDraftFromDatabase());
  EXPECT_EQ(model->draft()->id, "D2");
  EXPECT_EQ(service->count(Op::complete), 0u);
}

TEST_F(RunOwnership, AQuivelWipeResetsOnlyWhenTheDraftIsGone) {
  stageDraft("D1", {local("a")});
  auto model = makeModel();
  model->resetIfDraftRemoved();
  EXPECT_EQ(model->draft()->id, "D1");
  database->deleteDraft("D1");
  model->resetIfDraftRemoved();
  EXPECT_FALSE(model->draft());
}

// The launch pass shows a completed draft while another draft's run starts: Cancel must touch
// neither.
TEST_F(RunOwnership, CancelDuringTheLaunchPassTouchesNoOtherDraft) {
  stageDraft("D1", {local("a")});
  stageDraft("D2", {local("z")}, DraftState::zipWait, "T9", "2026-02-01T09:00:00Z");
  service->hold(Op::generateId);
  service->hold(Op::waitForZip);
  service->hold(Op::uploadLocalFile);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::generateId) == 1; }));
  auto pass = model->resumeDraftsAfterLaunch();
  ASSERT_TRUE(spinUntil([&] { return model->draft()->id == "D2"; }));
  service->release(Op::generateId);
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::uploadLocalFile) == 1; }));

  model->cancelSending();
  settle();
  EXPECT_EQ(service->count(Op::cancelUpload), 0u);
  EXPECT_EQ(stored("D2")->state, "zip_wait");
  EXPECT_EQ(stored("D2")->transferId, "T9");
  EXPECT_EQ(model->draft()->state, "zip_wait");
  EXPECT_TRUE(model->uploading());

  service->release(Op::uploadLocalFile);
  service->release(Op::waitForZip);
  await(run);
  await(pass);
  EXPECT_EQ(stored("D1")->state, "done");
  EXPECT_EQ(stored("D2")->state, "done");
}

TEST_F(RunOwnership, ADraftWhosePasswordCannotBeReadIsNotSent) {
  useScriptedKeyring();
  stageDraft("D1", {local("a")}, DraftState::queuedOffline);
  database->updateDraftOptions("D1", "secret", std::nullopt);
  keyring->setRefusing(true);
  auto model = makeModel();
  await(model->sendDueOfflineDrafts());
  settle();
  EXPECT_EQ(service->count(Op::generateId), 0u);
  EXPECT_EQ(stored("D1")->state, "queued_offline");
  EXPECT_TRUE(model->passwordUnreadable());
  EXPECT_FALSE(model->canSend());
  await(model->startUpload());
  EXPECT_EQ(service->count(Op::generateId), 0u);
  // A change of the expiry keeps the password it cannot see.
  model->updateOptions(std::nullopt, 15);
  await(model->pendingOptionsWrite());
  EXPECT_TRUE(model->passwordUnreadable());

  // The keyring opens again: the draft goes with its password.
  keyring->setRefusing(false);
  model->reloadDraftPassword();
  ASSERT_TRUE(spinUntil([&] { return model->draft()->password == "secret"; }));
  EXPECT_FALSE(model->passwordUnreadable());
  await(model->sendDueOfflineDrafts());
  EXPECT_EQ(stored("D1")->state, "done");
  const auto options = service->calls(Op::setOptions);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].password, "secret");
  EXPECT_EQ(options[0].expireDays, 15);
}

TEST_F(RunOwnership, ClearingAnUnreadablePasswordLetsTheDraftGo) {
  useScriptedKeyring();
  stageDraft("D1", {local("a")});
  database->updateDraftOptions("D1", "secret", std::nullopt);
  keyring->setRefusing(true);
  auto model = makeModel();
  ASSERT_TRUE(spinUntil([&] { return model->passwordUnreadable(); }));
  keyring->setRefusing(false);
  model->clearPassword();
  EXPECT_FALSE(model->passwordUnreadable());
  await(model->pendingOptionsWrite());
  await(model->send());
  EXPECT_EQ(stored("D1")->state, "done");
  EXPECT_EQ(service->count(Op::setOptions), 0u);
  EXPECT_EQ(database->draftPassword("D1"), std::nullopt);
}

TEST_F(RunOwnership, AKeyringThatBlocksNeverStallsTheMainThread) {
  useScriptedKeyring();
  stageDraft("D1", {local("a")});
  database->updateDraftOptions("D1", "secret", 7);
  keyring->setHolding(true);
  auto model = makeModel();
  // The shell's poll, and a keystroke in the password field, return while the keyring holds.
  EXPECT_TRUE(model->reloadDraftFromDatabase());
  model->updateOptions("secret2", 7);
  EXPECT_EQ(model->draft()->password, "secret2");
  settle();
  keyring->setHolding(false);
  await(model->pendingOptionsWrite());
  EXPECT_EQ(database->draftPassword("D1"), "secret2");
  const auto mainThread = std::this_thread::get_id();
  const auto callers = keyring->callers();
  // The two calls of the test's own direct reads and writes above are the only ones here.
  std::size_t onMain = 0;
  for (const auto& caller : callers) onMain += caller == mainThread;
  EXPECT_EQ(onMain, 2u);
  EXPECT_GT(callers.size(), onMain);
}

TEST_F(RunOwnership, ATransferIdTheServiceNoLongerKnowsIsReplacedOnRetry) {
  stageDraft("D1", {local("a"), local("b")});
  service->passNext(Op::uploadLocalFile);
  APIErrorPayload gone;
  gone.statusCode = 404;
  service->failNext(Op::uploadLocalFile, TransferError::api(gone));
  auto model = makeModel();
  await(model->send());
  ASSERT_EQ(stored("D1")->state, "failed");
  EXPECT_FALSE(stored("D1")->transferId);
  EXPECT_EQ(itemStates("D1"), "pending,pending");

  await(model->retry());
  EXPECT_EQ(service->count(Op::generateId), 2u);
  const auto complete = service->calls(Op::complete);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].transferId, "T2");
  EXPECT_EQ(complete[0].files.size(), 2u);
  EXPECT_EQ(stored("D1")->state, "done");
}

// Each stored item state reaches items at once, one row at a time.
TEST_F(RunOwnership, TheRunMirrorsEachUploadedItemInPlace) {
  stageDraft("D1", {local("a"), server("s", DraftItemKind::orvaneFile, "srvF"), local("b")});
  auto model = makeModel();
  std::vector<std::string> seen;  // index: the states of the rows when it changed
  QObject::connect(model.get(), &app::TransferModel::itemUpdated, [&](int index) {
    std::string states;
    for (const auto& item : model->items()) states += item.state.substr(0, 1);
    seen.push_back(std::to_string(index) + ":" + states);
  });
  await(model->send());
  EXPECT_EQ(seen, (std::vector<std::string>{"0:upp", "2:upu"}));
}

}  // namespace
}  // namespace orvane::test
