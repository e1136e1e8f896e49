/*
 * Counts, for each method and path pair, how many upcoming answers are to be dropped; push adds
 * one, and take uses one up and reports whether one was there. Both calls hold the same mutex, so
 * they can be called from different threads.
 */
#include "testing/fakeservice/AnswerDrops.h"

namespace orvane::testing {

void AnswerDrops::push(std::string method, std::string path) {
  std::lock_guard lock(mutex_);
  // operator[] starts a new pair at zero, so two pushes queue two drops.
  ++pending_[{std::move(method), std::move(path)}];
}

bool AnswerDrops::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find({method, path});
  if (it == pending_.end()) return false;
  // The entry is erased at zero so that the next find misses and take returns false.
  if (--it->second == 0) pending_.erase(it);
  return true;
}

}  // namespace orvane::testing
