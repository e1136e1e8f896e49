#include "testing/fakeservice/RequestGate.h"

#include <algorithm>
#include <utility>

namespace orvane::testing {

RequestGate::RequestGate(std::string method, std::string path)
    : method_(std::move(method)),
      path_(!path.empty() && path.back() == '*' ? path.substr(0, path.size() - 1) : path),
      prefix_(!path.empty() && path.back() == '*') {}

bool RequestGate::matches(const std::string& method, const std::string& path) const {
  if (method != method_) return false;
  return prefix_ ? path.starts_with(path_) : path == path_;
}

void RequestGate::release(int count) {
  {
    std::lock_guard lock(mutex_);
    permits_ += count;
  }
  changed_.notify_all();
}

void RequestGate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

bool RequestGate::waitUntilHeld(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
}

bool RequestGate::waitUntilArrived(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
}

int RequestGate::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

int RequestGate::arrived() const {
  std::lock_guard lock(mutex_);
  return arrived_;
}

int RequestGate::mostHeldAtOnce() const {
  std::lock_guard lock(mutex_);
  return mostHeld_;
}

void RequestGate::pass() {
  std::unique_lock lock(mutex_);
  ++arrived_;
  changed_.notify_all();
  if (open_) return;
  if (permits_ > 0) {
    --permits_;
    return;
  }
  ++held_;
  mostHeld_ = std::max(mostHeld_, held_);
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_ || permits_ > 0; });
  if (!open_) --permits_;
  --held_;
  changed_.notify_all();
}

}  // namespace orvane::testing
