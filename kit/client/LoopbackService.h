#pragma once

// The programs' one development setting: ORVANE_LOOPBACK_SERVICE=http://127.0.0.1:PORT points
// orvane and orvane-fileprovider at a service on this machine (orvane-fakeservice) instead of the
// hosts the build names; the API is at "<origin>/api", the web application at the origin. Only a
// loopback origin (127.0.0.1, [::1] or localhost, no path) is taken, so a variable can never send
// the user's sign-in to another machine. Pure; any thread.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "kit/client/OrvaneEnvironment.h"

namespace orvane {

inline constexpr const char* loopbackServiceVariable = "ORVANE_LOOPBACK_SERVICE";

class LoopbackServiceError : public std::exception {
 public:
  enum class Kind {
    malformed,    // not an http or https origin
    notLoopback,  // names a host other than this machine
  };
  LoopbackServiceError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
};

// The environment the variable's value names; absent when it is unset or empty. Throws
// LoopbackServiceError for any other value.
std::optional<OrvaneEnvironment> loopbackEnvironment(const char* value);

}  // namespace orvane
