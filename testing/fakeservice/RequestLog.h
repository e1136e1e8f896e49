#pragma once

// Every request the service received, in arrival order; written by the server's threads.

#include <mutex>
#include <string_view>
#include <vector>

#include "testing/fakeservice/RecordedRequest.h"

namespace orvane::testing {

class RequestLog {
 public:
  void append(RecordedRequest request);
  std::vector<RecordedRequest> all() const;
  std::vector<RecordedRequest> matching(std::string_view method, std::string_view path) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace orvane::testing
