// The Transfer model never waits on the database's write lock on the main thread: while the other
// program holds it, a folder drop of thousands of files and the user's edits of the staged draft
// and a discard leave the event loop turning, and once the lock is free they are stored in the
// order made.

#include <gtest/gtest.h>

#include <fstream>

#include "testing/DatabaseLockHolder.h"
#include "testing/MainLoopWatchdog.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

TEST(MainThreadStalls, NoneForADropEditsAndADiscardWhileTheDatabaseIsLocked) {
  TransferEnv env;
  const auto folder = env.directory.path() / "drop" / "photos";
  std::filesystem::create_directories(folder);
  constexpr int fileCount = 3000;
  for (int i = 0; i < fileCount; ++i) std::ofstream(folder / ("p" + std::to_string(i) + ".jpg")) << "x";
  TransferTargetStore(defaults::UserDefaults(env.directory.path() / "group.json"))
      .saveSnapshot({{"q1", "acme", "Acme"}, {"q2", "bolt", "Bolt"}});
  env.stageDraft("D1", {TransferEnv::local("a"), TransferEnv::local("b")});
  auto model = env.makeModel();
  ASSERT_EQ(model->items().size(), 2u);

  MainLoopWatchdog watchdog;
  {
    DatabaseLockHolder lock(env.directory.path() / "SyncDatabase.sqlite");
    watchdog.reset();
    model->updateOptions(std::nullopt, 7);
    model->selectTarget({"q2", "bolt", "Bolt"});
    model->removeItem("a");
    model->stage({folder}, app::TransferStageSource::panel);
    model->updateOptions(std::nullopt, 30);
    spinUntil([] { return false; }, 300);
    EXPECT_LT(watchdog.worstStall(), stallLimit);
    // Nothing is shown before it is stored.
    EXPECT_EQ(model->items().size(), 2u);
  }
  TransferEnv::await(model->pendingStageResolutionTask());
  env.awaitDraftWrites();
  // Taking in the thousands of rows once written does not stall the loop either.
  spinUntil([] { return false; }, 50);
  EXPECT_LT(watchdog.worstStall(), stallLimit);

  const auto stored = env.database->activeDraft("q1", SyncDatabase::DraftPassword::unread);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, "D1");
  EXPECT_EQ(stored->expireDays, 30);
  EXPECT_EQ(stored->targetQuivelUsername, "bolt");
  const auto rows = env.database->draftItems("D1");
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(fileCount + 1));
  EXPECT_EQ(model->items(), rows);
  EXPECT_EQ(model->draft()->expireDays, 30);

  // Discard: the draft stays on screen until its row is gone.
  QFuture<bool> gone;
  {
    DatabaseLockHolder lock(env.directory.path() / "SyncDatabase.sqlite");
    watchdog.reset();
    gone = model->discard();
    spinUntil([] { return false; }, 300);
    EXPECT_LT(watchdog.worstStall(), stallLimit);
    EXPECT_EQ(model->draft()->id, "D1");
  }
  TransferEnv::await(gone);
  EXPECT_TRUE(gone.result());
  EXPECT_FALSE(model->draft());
  EXPECT_FALSE(env.stored("D1"));
}

// The model goes as the program quits: a write of its still waiting on the database's lock (for
// the lock's whole busy time of 5 s) holds the going up no longer than the model's bound.
TEST(MainThreadStalls, TheModelGoesWithinItsBoundWhileAWriteWaitsOnTheDatabase) {
  TransferEnv env;
  env.stageDraft("D1", {TransferEnv::local("a")});
  auto model = env.makeModel();
  DatabaseLockHolder lock(env.directory.path() / "SyncDatabase.sqlite");
  model->updateOptions(std::nullopt, 7);
  spinUntil([] { return false; }, 100);  // the write is under way
  const auto going = std::chrono::steady_clock::now();
  model.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - going, std::chrono::milliseconds(3500));
}

}  // namespace
}  // namespace orvane::test
