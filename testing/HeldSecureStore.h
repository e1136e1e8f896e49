#pragma once

// A keyring whose calls wait while it is held, as a locked keyring, one prompting the user or one
// whose service hung keeps its callers waiting. Any thread; hold(false) lets every waiter go on.
// holdRemovals holds removals alone (reads and writes go through).

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keychain/SecureStore.h"

namespace orvane::test {

class HeldSecureStore final : public keychain::SecureStore {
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
    waitIfHeld(true);
    store_.remove(key);
  }
  void hold(bool on) {
    {
      std::lock_guard guard(lock_);
      held_ = on;
    }
    changed_.notify_all();
  }
  void holdRemovals(bool on) {
    {
      std::lock_guard guard(lock_);
      removalsHeld_ = on;
    }
    changed_.notify_all();
  }

 private:
  void waitIfHeld(bool removal = false) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !held_ && !(removal && removalsHeld_); });
  }

  keychain::InMemorySecureStore store_;
  std::mutex lock_;  // guards the fields below
  std::condition_variable changed_;
  bool held_ = false;
  bool removalsHeld_ = false;
};

}  // namespace orvane::test
