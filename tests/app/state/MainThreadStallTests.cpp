// The main thread never waits on the keyring or the database's lock through a launch that signs in
// from the stored tokens, a sync of a quivel and a sign-out: a watchdog on the main loop sees no
// stall over 50 ms while another party holds them. (The bus is held in NotificationTests.)

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "testing/MainLoopWatchdog.h"
#include "tests/app/state/AppStateWorld.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using test::AppStateWorld;

// A keyring whose calls wait while it is held (locked, prompting, its service hung).
class StallingSecureStore final : public keychain::SecureStore {
 public:
  void set(const std::string& data, const std::string& key) override {
    waitIfHeld();
    store_.set(data, key);
  }
  std::optional<std::string> get(const std::string& key) override {
    waitIfHeld();
    return store_.get(key);
  }
  void remove(const std::string& key) override {
    waitIfHeld();
    store_.remove(key);
  }
  void hold(bool on) {
    {
      std::lock_guard guard(lock_);
      held_ = on;
    }
    changed_.notify_all();
  }

 private:
  void waitIfHeld() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return !held_; });
  }

  keychain::InMemorySecureStore store_;
  std::mutex lock_;  // guards held_
  std::condition_variable changed_;
  bool held_ = false;
};

// Another connection holding the database's write lock until released.
class DatabaseLockHolder {
 public:
  explicit DatabaseLockHolder(std::filesystem::path path) {
    std::promise<void> locked;
    auto isLocked = locked.get_future();
    thread_ = std::thread([this, path = std::move(path), locked = std::move(locked)]() mutable {
      sqlite3* other = nullptr;
      sqlite3_open(path.c_str(), &other);
      sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      locked.set_value();
      while (!release_) std::this_thread::sleep_for(5ms);
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    });
    isLocked.wait();
  }
  ~DatabaseLockHolder() {
    release_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> release_{false};
  std::thread thread_;
};

TEST(MainThreadStalls, NoneThroughALaunchASignInASyncAndASignOut) {
  auto keyring = std::make_shared<StallingSecureStore>();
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

  std::unique_ptr<DatabaseLockHolder> lock;
  QFuture<void> synced;
  measure("sync, database locked", [&] {
    lock = std::make_unique<DatabaseLockHolder>(world.places().databasePath());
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
