#pragma once

// The service's state behind one lock, shared by the server's threads and the test's helpers.

#include <mutex>
#include <utility>

#include "testing/fakeservice/ServiceState.h"

namespace orvane::testing {

class ServiceModel {
 public:
  // Runs f(state) under the lock. The result is returned by value so nothing escapes the lock.
  template <class F>
  auto withState(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(state_);
  }
  template <class F>
  auto withState(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(static_cast<const ServiceState&>(state_));
  }

 private:
  mutable std::mutex mutex_;
  ServiceState state_;
};

}  // namespace orvane::testing
