#pragma once

// Routes by method and API path. Routes are added before the service serves and only read after,
// so the table needs no lock. A path pattern may hold ":name" segments ("files/:id/versions"),
// each matching one non-empty segment; exact paths win over patterns.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {

// The segments a pattern captured, by name without the colon.
using PathParameters = std::map<std::string, std::string>;

class Router {
 public:
  using Handler = std::function<ServiceResponse(const RecordedRequest&)>;
  using PatternHandler = std::function<ServiceResponse(const RecordedRequest&, const PathParameters&)>;

  void add(std::string method, std::string path, Handler handler);
  void addPattern(std::string method, std::string pattern, PatternHandler handler);

  // The route's answer. A RouteError becomes the error body, a FakeServiceError the status that
  // fits its kind, an unknown route a 404.
  ServiceResponse answer(const RecordedRequest& request) const;

 private:
  struct PatternRoute {
    std::string method;
    std::vector<std::string> segments;
    PatternHandler handler;
  };

  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<PatternRoute> patterns_;
};

}  // namespace orvane::testing
