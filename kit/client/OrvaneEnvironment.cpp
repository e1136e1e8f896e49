/*
 * Maps an environment case to its base addresses. Production and staging parse origins fixed by
 * the build on every call, and throw `std::logic_error` if one is malformed. Custom returns the
 * two URLs stored by `custom()`. The authorize address and crash-report name are derived from the
 * case too.
 */
#include "kit/client/OrvaneEnvironment.h"

#include <stdexcept>

#include "kit/client/ServiceOrigins.h"

namespace orvane {
namespace {

// The hosts come from the build configuration; a malformed one is a build fault.
url::URL configuredURL(const char* origin, std::string_view path) {
  auto parsed = url::URL::parse(origin);
  if (!parsed) throw std::logic_error(std::string("malformed service origin in the build: ") + origin);
  // An empty path returns the origin exactly as parsed. Otherwise the path replaces any path the
  // origin had.
  return path.empty() ? *parsed : parsed->withPath(path);
}

}  // namespace

OrvaneEnvironment OrvaneEnvironment::custom(url::URL api, url::URL web) {
  OrvaneEnvironment e(Case::custom);
  e.customAPI_ = std::move(api);
  e.customWeb_ = std::move(web);
  return e;
}

url::URL OrvaneEnvironment::apiBaseURL() const {
  switch (case_) {
    case Case::production: return configuredURL(generated::kProductionAPIOrigin, "/api");
    case Case::staging: return configuredURL(generated::kStagingAPIOrigin, "/api");
    case Case::custom: break;
  }
  // Only the custom case reaches here; `custom()` sets both optionals.
  return *customAPI_;
}

url::URL OrvaneEnvironment::webBaseURL() const {
  switch (case_) {
    case Case::production: return configuredURL(generated::kProductionWebOrigin, "");
    case Case::staging: return configuredURL(generated::kStagingWebOrigin, "");
    case Case::custom: break;
  }
  return *customWeb_;
}

url::URL OrvaneEnvironment::authorizeURL(std::string_view challenge, std::string_view state,
                                         std::string_view deviceName) const {
  // The path "desktop/authorize/" is appended to the web base. Challenge, state and device name go
  // on as query items, with encoding left to `withQueryItems`.
  return webBaseURL()
      .appendingPath("desktop/authorize/")
      .withQueryItems({{"challenge", std::string(challenge)},
                       {"state", std::string(state)},
                       {"device", std::string(deviceName)}});
}

std::string OrvaneEnvironment::crashReportEnvironmentName() const {
  switch (case_) {
    case Case::production: return "production";
    case Case::staging: return "staging";
    case Case::custom: return "custom";
  }
  // Reached only if `case_` holds a value outside the enum.
  return "custom";
}

bool operator==(const OrvaneEnvironment& a, const OrvaneEnvironment& b) {
  // Production equals production because both optionals are empty. Two custom environments are
  // equal only when both URLs match.
  return a.case_ == b.case_ && a.customAPI_ == b.customAPI_ && a.customWeb_ == b.customWeb_;
}

}  // namespace orvane
