/*
 * Stores recorded requests under a mutex. Readers get copies, so a test can inspect them while the
 * server's threads go on appending.
 */
#include "testing/fakeservice/RequestLog.h"

namespace orvane::testing {

void RequestLog::append(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<RecordedRequest> RequestLog::all() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> RequestLog::matching(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& request : requests_) {
    // An exact, case-sensitive match on method and on the path as recorded, relative to the API
    // base under "/api".
    if (request.method == method && request.path == path) out.push_back(request);
  }
  return out;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace orvane::testing
