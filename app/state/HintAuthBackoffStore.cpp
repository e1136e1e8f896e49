/*
 * Keeps one entry per quivel id and answers each hint-channel error with proceed or drop; decide
 * reads and rewrites the entry, and waitAfter turns its attempt count into the wait that must
 * pass.
 */
#include "app/state/HintAuthBackoffStore.h"

namespace orvane::app {

std::chrono::seconds HintAuthBackoffStore::waitAfter(int attempts) {
  // 2 x 2^5 is already past the cap; stop shifting before it can overflow.
  if (attempts >= 5) return kLongestWait;
  // 2 << attempts doubles from 2 s: 1 attempt gives 4 s, 4 give 32 s; a negative count is treated
  // as 0 and gives 2 s.
  return std::min(std::chrono::seconds(2 << std::max(attempts, 0)), kLongestWait);
}

HintAuthBackoffStore::Decision HintAuthBackoffStore::decide(const std::string& quivelId, BootClock::time_point now) {
  Decision decision{.proceed = true, .next = {1, now}};
  if (const auto it = byQuivel_.find(quivelId); it != byQuivel_.end()) {
    const Entry last = it->second;
    const auto elapsed = now - last.lastAttemptAt;
    if (elapsed <= kRunReset) {
      // Example: entry (2, t) and an error at t+5 s falls short of the 8 s wait and is dropped;
      // one at t+9 s proceeds and stores (3, t+9 s).
      if (elapsed >= waitAfter(last.attempts)) {
        decision.next = {last.attempts + 1, now};
      } else {
        decision = {.proceed = false, .next = last};
      }
    }
  }
  // Written on every call, so a dropped error rewrites the unchanged entry and a first error
  // creates one.
  byQuivel_[quivelId] = decision.next;
  return decision;
}

std::optional<HintAuthBackoffStore::Entry> HintAuthBackoffStore::entry(const std::string& quivelId) const {
  const auto it = byQuivel_.find(quivelId);
  if (it == byQuivel_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvane::app
