#pragma once

// The bound on a quit: once armed, the process ends by itself (exit status 0) when it is still
// tearing down after `limit`, whatever it waits for (a keyring that does not answer, a worker in a
// blocking call). The teardown stores queued writes first, so only work that cannot finish in time
// is cut off. Disarmed by destruction, which the process reaches when the teardown ends in time.
//
// Any thread; the timer runs on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/log/Log.h"

namespace orvane::app {

class QuitDeadline {
 public:
  QuitDeadline(std::chrono::milliseconds limit, log::Logger logger);
  ~QuitDeadline();
  QuitDeadline(const QuitDeadline&) = delete;
  QuitDeadline& operator=(const QuitDeadline&) = delete;

 private:
  const log::Logger logger_;

  std::mutex lock_;  // guards the field below
  bool disarmed_ = false;
  std::condition_variable changed_;

  std::thread timer_;  // started last, joined first
};

}  // namespace orvane::app
