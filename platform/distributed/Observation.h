#pragma once

// The token of one observer (NotificationCenter::observe). While it lives, a thread of its own
// calls the handler after the observed name is posted; posts that arrive together may give one
// call. Ending the token, or destroying it, stops the observer:
//   - from any other thread, end() returns once the handler is not running and will not run again;
//   - from inside the handler, end() returns at once and that call is the last.
// A moved-from or ended token does nothing.

#include <functional>
#include <memory>

namespace orvane::distributed {

class Observation {
 public:
  Observation() = default;
  ~Observation();
  Observation(Observation&& other) noexcept = default;
  Observation& operator=(Observation&& other) noexcept;
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;

  void end();
  bool active() const { return watcher_ != nullptr; }

 private:
  friend class NotificationCenter;
  struct Watcher;  // the folder watch and the thread that calls the handler
  explicit Observation(std::shared_ptr<Watcher> watcher) : watcher_(std::move(watcher)) {}

  std::shared_ptr<Watcher> watcher_;
};

}  // namespace orvane::distributed
