#pragma once

// The thread that drives a write-back queue: it runs step() (which sends what is due and says
// when to come back) and sleeps on the injected clock until that time, or until wake() says
// something became due sooner. No network wait happens here: step() only starts calls.
//
// wake() from any thread, also from inside step(). The destructor stops and joins the thread;
// step() is not called after it returns. A step that throws is logged and tried again after a
// second.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/concurrency/ContinuousClock.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {

class WriteBackTimer {
 public:
  using Step = std::function<std::optional<ContinuousClock::Instant>()>;

  WriteBackTimer(std::shared_ptr<const ContinuousClock> clock, Step step);
  ~WriteBackTimer();
  WriteBackTimer(const WriteBackTimer&) = delete;
  WriteBackTimer& operator=(const WriteBackTimer&) = delete;

  void wake();

 private:
  void run(std::stop_token stop);

  const std::shared_ptr<const ContinuousClock> clock_;
  const Step step_;
  const log::Logger log_{"app.orvane.desktop.fileprovider", "writeback"};

  std::mutex mutex_;  // guards the fields below
  std::condition_variable_any woken_;
  bool wakeRequested_ = false;
  std::stop_source* sleep_ = nullptr;  // the sleep under way, ended by wake()

  std::jthread thread_;  // last: it uses the fields above
};

}  // namespace orvane::fileprovider::host
