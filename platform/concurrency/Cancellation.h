#pragma once

// A cancelled task is its own error, told apart from a cancelled request (URLError::cancelled).

#include <exception>
#include <stop_token>

namespace orvane {

class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "the task was cancelled"; }
};

inline void throwIfCancelled(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

}  // namespace orvane
