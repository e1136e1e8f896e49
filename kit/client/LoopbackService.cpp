/*
 * Turns the loopback variable's value into a custom environment. It refuses anything but a bare
 * http or https origin on one of three local host names.
 */
#include "kit/client/LoopbackService.h"

namespace orvane {

std::optional<OrvaneEnvironment> loopbackEnvironment(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string text = value;
  auto refuse = [&](LoopbackServiceError::Kind kind, const char* why) {
    return LoopbackServiceError(kind, std::string(loopbackServiceVariable) + "=" + text + ": " + why);
  };
  const auto parsed = url::URL::parse(text);
  // An origin and nothing else: no user, path, query or fragment.
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") ||
      (text != parsed->origin() && text != parsed->origin() + "/")) {
    throw refuse(LoopbackServiceError::Kind::malformed, "not an origin such as http://127.0.0.1:8080");
  }
  const std::string& host = parsed->host();
  // Only these three host strings pass; any other host, even another local address, is refused.
  if (host != "127.0.0.1" && host != "[::1]" && host != "localhost") {
    throw refuse(LoopbackServiceError::Kind::notLoopback, "only a service on this machine may be named");
  }
  // Re-parsing from the origin drops a trailing slash before "/api" is set as the path.
  const url::URL web = *url::URL::parse(parsed->origin());
  return OrvaneEnvironment::custom(web.withPath("/api"), web);
}

}  // namespace orvane
