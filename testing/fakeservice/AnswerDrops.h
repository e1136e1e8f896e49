#pragma once

// Requests whose answer is lost after the service made the change: the model handles the request,
// then the connection closes without a byte of the answer. One drop per queued entry.

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace orvane::testing {

class AnswerDrops {
 public:
  void push(std::string method, std::string path);
  // Whether an answer to method and path is to be dropped; uses the entry up.
  bool take(const std::string& method, const std::string& path);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, int> pending_;
};

}  // namespace orvane::testing
