#pragma once

// Routes by method and API path. Routes are added before the service serves and only read after,
// so the table needs no lock.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {

class Router {
 public:
  using Handler = std::function<ServiceResponse(const RecordedRequest&)>;

  void add(std::string method, std::string path, Handler handler);

  // The route's answer. A RouteError becomes the error body, an unknown route a 404.
  ServiceResponse answer(const RecordedRequest& request) const;

 private:
  std::map<std::pair<std::string, std::string>, Handler> routes_;
};

}  // namespace orvane::testing
