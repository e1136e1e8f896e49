/*
 * Runs the whole gate on one mutex and one condition variable. pass counts each arrival and either
 * lets it through (gate open or a permit left) or parks it under a new ticket until open, a
 * permit, carryOut or drop wakes it. Every change notifies all waiters, because test threads wait
 * on counts while handler threads wait on their own ticket. carryOut and answered hand a chosen
 * ticket back and forth through chosen_ and answered_.
 */
#include "testing/fakeservice/RequestGate.h"

#include <algorithm>
#include <utility>

namespace orvane::testing {

RequestGate::RequestGate(std::string method, std::string path)
    : method_(std::move(method)),
      path_(!path.empty() && path.back() == '*' ? path.substr(0, path.size() - 1) : path),
      prefix_(!path.empty() && path.back() == '*') {}

bool RequestGate::matches(const std::string& method, const std::string& path) const {
  if (method_ != "*" && method != method_) return false;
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

std::vector<HeldRequest> RequestGate::heldRequests() const {
  std::lock_guard lock(mutex_);
  return holding_;
}

bool RequestGate::carryOut(int ticket, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (std::none_of(holding_.begin(), holding_.end(), [&](const HeldRequest& h) { return h.ticket == ticket; })) {
    return false;
  }
  // Wakes only this ticket's handler among those held; the others keep waiting, because their
  // ticket is not chosen.
  chosen_.insert(ticket);
  changed_.notify_all();
  const bool done = changed_.wait_for(lock, limit, [&] { return answered_.contains(ticket); });
  // Removed whatever the outcome, so the set keeps only answers that have not been collected yet.
  answered_.erase(ticket);
  return done;
}

bool RequestGate::drop(int ticket) {
  {
    std::lock_guard lock(mutex_);
    if (std::none_of(holding_.begin(), holding_.end(), [&](const HeldRequest& h) { return h.ticket == ticket; })) {
      return false;
    }
    dropped_.insert(ticket);
  }
  changed_.notify_all();
  return true;
}

RequestGate::Passage RequestGate::pass(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  ++arrived_;
  changed_.notify_all();
  // Counted as arrived but never held, so held() and mostHeldAtOnce() stay unchanged.
  if (open_) return {};
  if (permits_ > 0) {
    --permits_;
    return {};
  }
  const int ticket = ++tickets_;
  holding_.push_back(HeldRequest{ticket, request});
  ++held_;
  mostHeld_ = std::max(mostHeld_, held_);
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_ || permits_ > 0 || chosen_.contains(ticket) || dropped_.contains(ticket); });
  const bool dropped = dropped_.erase(ticket) > 0;
  // A permit is used up only when a permit is what let this request go; open, drop and a chosen
  // ticket leave the permits alone.
  if (!open_ && !dropped && !chosen_.contains(ticket)) --permits_;
  // Erased by ticket, since other held requests may have left holding_ in any order meanwhile.
  std::erase_if(holding_, [&](const HeldRequest& h) { return h.ticket == ticket; });
  --held_;
  changed_.notify_all();
  return {ticket, dropped};
}

void RequestGate::answered(int ticket) {
  {
    std::lock_guard lock(mutex_);
    // Tickets that were never chosen (0 for a request that passed at once, or one freed by a
    // permit or open) are ignored, so the handler may call this after every request.
    if (!chosen_.erase(ticket)) return;
    answered_.insert(ticket);
  }
  changed_.notify_all();
}

}  // namespace orvane::testing
