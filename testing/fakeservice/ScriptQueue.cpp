/*
 * Holds a first-in-first-out queue of scripted answers for each method and path, under one mutex,
 * so tests can push answers while server threads take them.
 */
#include "testing/fakeservice/ScriptQueue.h"

namespace orvane::testing {

void ScriptQueue::push(std::string method, std::string path, ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  queues_[{std::move(method), std::move(path)}].push_back(std::move(response));
}

std::optional<ScriptedResponse> ScriptQueue::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = queues_.find({method, path});
  if (it == queues_.end()) return std::nullopt;
  ScriptedResponse next = std::move(it->second.front());
  it->second.pop_front();
  // Emptied queues are erased, so any key still in the map has a front to take.
  if (it->second.empty()) queues_.erase(it);
  return next;
}

}  // namespace orvane::testing
