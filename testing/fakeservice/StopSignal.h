#pragma once

// Lets waits inside request handlers end as soon as the service shuts down.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvane::testing {

class StopSignal {
 public:
  void raise();
  // Waits for duration or until raised; true when the whole duration passed.
  bool sleepFor(std::chrono::milliseconds duration);

 private:
  std::mutex mutex_;
  std::condition_variable raised_;
  bool stopping_ = false;
};

}  // namespace orvane::testing
