#pragma once

// Answers queued by tests, first in first out per method and path.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "testing/fakeservice/ScriptedResponse.h"

namespace orvane::testing {

class ScriptQueue {
 public:
  void push(std::string method, std::string path, ScriptedResponse response);
  // The oldest answer queued for method and path, removed from the queue.
  std::optional<ScriptedResponse> take(const std::string& method, const std::string& path);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::deque<ScriptedResponse>> queues_;
};

}  // namespace orvane::testing
