#pragma once

// Another connection holding a database file's write lock (BEGIN IMMEDIATE) from construction
// until destruction, as the other program does while it writes. The constructor returns once the
// lock is held.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace orvane::test {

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
      while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    });
    isLocked.wait();
  }
  ~DatabaseLockHolder() {
    release_ = true;
    thread_.join();
  }
  DatabaseLockHolder(const DatabaseLockHolder&) = delete;
  DatabaseLockHolder& operator=(const DatabaseLockHolder&) = delete;

 private:
  std::atomic<bool> release_{false};
  std::thread thread_;
};

}  // namespace orvane::test
