#pragma once

// The deployment of the service a process talks to, and every base address derived from it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/url/URL.h"

namespace orvane {

class OrvaneEnvironment {
 public:
  enum class Case { custom, production, staging };

  static OrvaneEnvironment production() { return OrvaneEnvironment(Case::production); }
  static OrvaneEnvironment staging() { return OrvaneEnvironment(Case::staging); }
  static OrvaneEnvironment custom(url::URL api, url::URL web);
  // The environment of release builds; compared with production by the crash-reporter start-up.
  static OrvaneEnvironment releaseDefault() { return production(); }

  Case kind() const { return case_; }
  url::URL apiBaseURL() const;
  url::URL webBaseURL() const;
  url::URL authorizeURL(std::string_view challenge, std::string_view state, std::string_view deviceName) const;
  std::string crashReportEnvironmentName() const;

  friend bool operator==(const OrvaneEnvironment& a, const OrvaneEnvironment& b);

 private:
  explicit OrvaneEnvironment(Case c) : case_(c) {}

  Case case_;
  std::optional<url::URL> customAPI_;
  std::optional<url::URL> customWeb_;
};

}  // namespace orvane
