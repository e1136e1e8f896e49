// The main thread never waits on the keyring or the database's lock through a launch that signs in
// from the stored tokens, a sync of a quivel and a sign-out: a watchdog on the main loop sees no
// stall over the limit while another party holds them. (The whole path with the bus held too, the
// browser's sign-in and the tray item is tests/app/shell/LaunchStallTests.cpp.)

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/DatabaseLockHolder.h"
#include "testing/HeldSecureStore.h"
#include "testing/MainLoopWatchdog.h"
#include "tests/app/state/AppStateWorld.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using test::AppStateWorld;

TEST(MainThreadStalls, NoneThroughALaunchASignInASyncAndASignOut) {
  auto keyring = std::make_shared<test::HeldSecureStore>();
  AppStateWorld world(keyring);
  world.tokens().save(world.service.signIn("u1"));
  (void)world.database();  // the launch opens the database before anything of this test
  test::MainLoopWatchdog watchdog;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> stalls;
  auto measure = [&](const std::string& phase, std::function<void()> start, std::function<void()> release) {
    watchdog.reset();
    start();
    test::spinUntil([] { return false; }, 300);
    stalls.emplace_back(phase, watchdog.worstStall());
    release();
  };

  QFuture<void> launched;
  measure("launch, keyring held", [&] {
    keyring->hold(true);
    launched = world.state->restoreSession();
  }, [&] { keyring->hold(false); });
  ASSERT_TRUE(world.settle(launched));
  ASSERT_TRUE(world.state->isSignedIn());

  std::unique_ptr<test::DatabaseLockHolder> lock;
  QFuture<void> synced;
  measure("sync, database locked", [&] {
    lock = std::make_unique<test::DatabaseLockHolder>(world.places().databasePath());
    synced = world.state->startSync();
  }, [&] { lock.reset(); });
  ASSERT_TRUE(world.settle(synced));
  ASSERT_TRUE(test::spinUntil([&] { return world.hasRows("q1"); })) << "the quivel was listed";

  measure("sign-out, keyring held", [&] {
    keyring->hold(true);
    world.state->signOut();
  }, [&] { keyring->hold(false); });
  ASSERT_TRUE(world.settle(world.state->tokensForgotten()));

  for (const auto& [phase, stall] : stalls) {
    SCOPED_TRACE(phase);
    EXPECT_LT(stall, test::stallLimit);
  }
}

}  // namespace
}  // namespace orvane::app
