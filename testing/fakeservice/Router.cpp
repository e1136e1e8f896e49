/*
 * Matches a recorded request to a handler by trying the exact method-and-path table first, then
 * the pattern routes in the order they were added. A request path and each pattern are split into
 * slash segments and compared segment by segment, and a ":"-prefixed pattern segment captures the
 * request's segment under its name. The first pattern that matches wins. Exceptions thrown by a
 * handler become error bodies, and a request no route takes gets 404.
 */
#include "testing/fakeservice/Router.h"

#include <optional>

#include "testing/fakeservice/FakeServiceError.h"

namespace orvane::testing {
namespace {

// Empty segments are kept: "a//b" gives three segments, "" gives one empty segment, and "files/"
// gives "files" and "". A trailing slash therefore changes the count, and a path with one never
// matches a pattern without one.
std::vector<std::string> segmentsOf(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    segments.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return segments;
    start = slash + 1;
  }
}

std::optional<PathParameters> match(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
  if (pattern.size() != path.size()) return std::nullopt;
  PathParameters parameters;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i].starts_with(':')) {
      // A capture never takes an empty segment, so "files//versions" does not match
      // "files/:id/versions" even though the counts agree.
      if (path[i].empty()) return std::nullopt;
      parameters[pattern[i].substr(1)] = path[i];
    } else if (pattern[i] != path[i]) {
      return std::nullopt;
    }
  }
  return parameters;
}

int statusFor(FakeServiceError::Kind kind) {
  switch (kind) {
    case FakeServiceError::Kind::unknownUser:
    case FakeServiceError::Kind::unknownQuivel:
    case FakeServiceError::Kind::unknownRecord: return 404;
    case FakeServiceError::Kind::duplicateRecord: return 409;
    case FakeServiceError::Kind::invalidChange: return 400;
    case FakeServiceError::Kind::cannotListen: return 500;
  }
  return 500;
}

}  // namespace

void Router::add(std::string method, std::string path, Handler handler) {
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void Router::addPattern(std::string method, std::string pattern, PatternHandler handler) {
  patterns_.push_back(PatternRoute{std::move(method), segmentsOf(pattern), std::move(handler)});
}

ServiceResponse Router::answer(const RecordedRequest& request) const {
  try {
    // Exact routes come first, so POST "transfers/generate-id" reaches its own handler and not the
    // POST "transfers/:id" pattern.
    auto route = routes_.find({request.method, request.path});
    if (route != routes_.end()) return route->second(request);
    const auto segments = segmentsOf(request.path);
    for (const PatternRoute& pattern : patterns_) {
      if (pattern.method != request.method) continue;
      if (auto parameters = match(pattern.segments, segments)) return pattern.handler(request, *parameters);
    }
    return errorResponse(404, "Cannot " + request.method + " " + request.path);
  } catch (const RouteError& e) {
    return errorResponse(e.status, e.message, e.code);
  } catch (const FakeServiceError& e) {
    return errorResponse(statusFor(e.kind), e.detail);
  } catch (const std::exception& e) {
    return errorResponse(500, e.what());
  }
}

}  // namespace orvane::testing
