#pragma once

// An answer a test queues for the next request to one method and path.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

struct ScriptedResponse {
  int status = 200;
  std::string body{};
  // Sent as given; without a Content-Type a non-empty body goes out as application/json.
  std::vector<std::pair<std::string, std::string>> headers{};
  // Waited out before answering; the service's shutdown cuts it short.
  std::chrono::milliseconds delay{0};
  // Closes the connection without sending a single byte of an answer.
  bool dropConnection = false;
};

}  // namespace orvane::testing
