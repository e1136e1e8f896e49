#pragma once

// Writes of user defaults made on a thread of their own, so that a caller that must not wait (the
// application's main thread) never waits for the suite's lock, which the other program may hold, or
// for the disk's flush.
//
// A suite bound to a write-behind (UserDefaults::writingBehind) queues each write and returns at
// once; the writes land one after another, in the order they were made, on the write-behind's
// thread. Until a write has landed, every read through a suite bound to the same write-behind sees
// it already: the file as it is on disk with the queued changes applied over it, in order. A write
// that fails when it lands is logged (failurePrefix, then the error's text, which names the file
// and the reason, never the value) and leaves the file as it was; reads then see the file again.
//
// Thread-safe. The destructor lands every queued write before it returns; a change never owns the
// write-behind (the last owner must not let go on its thread).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/json/JSON.h"
#include "platform/log/Log.h"

namespace orvane::defaults {

class WriteBehind {
 public:
  // Edits a suite's whole object; it is kept until its write has landed and may run more than once
  // (for reads meanwhile), so it owns what it uses and gives the same edit each time.
  using Change = std::function<void(json::Value& object)>;

  WriteBehind(log::Logger logger, std::string failurePrefix);
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Queues change for the suite kept in file (not empty); returns at once.
  void enqueue(std::filesystem::path file, Change change);
  // The object of the suite kept in file, as it will be once the queued writes have landed.
  json::Value read(const std::filesystem::path& file) const;
  // Waits until every write queued before the call has landed (tests; before the process ends).
  void flush();

 private:
  struct Pending {
    std::uint64_t number;
    std::filesystem::path file;
    Change change;
  };
  void run();

  const log::Logger logger_;
  const std::string failurePrefix_;

  mutable std::mutex lock_;  // guards the fields below
  std::condition_variable changed_;
  std::deque<Pending> queue_;  // the write landing now stays at the front until it has landed
  std::uint64_t nextNumber_ = 0;
  std::uint64_t landed_ = 0;  // every write numbered below has landed
  bool stopping_ = false;

  std::thread thread_;  // started last, joined first
};

}  // namespace orvane::defaults
