#include "testing/fakeservice/Router.h"

namespace orvane::testing {

void Router::add(std::string method, std::string path, Handler handler) {
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

ServiceResponse Router::answer(const RecordedRequest& request) const {
  auto route = routes_.find({request.method, request.path});
  if (route == routes_.end()) return errorResponse(404, "Cannot " + request.method + " " + request.path);
  try {
    return route->second(request);
  } catch (const RouteError& e) {
    return errorResponse(e.status, e.message);
  } catch (const std::exception& e) {
    return errorResponse(500, e.what());
  }
}

}  // namespace orvane::testing
