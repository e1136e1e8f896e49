/*
 * Builds the version text from the bundle's short version and build number, each falling back to
 * an em dash.
 */
#include "kit/client/KitInfo.h"

namespace orvane::BundleVersion {

std::string displayString(const bundle::Bundle& bundle) {
  static constexpr const char* kMissing = "\u2014";
  std::string shortVersion = bundle.string(bundle::kShortVersionKey).value_or(kMissing);
  std::string build = bundle.string(bundle::kVersionKey).value_or(kMissing);
  // "1.2" and "45" give "1.2 (45)"; with both missing, "— (—)".
  return shortVersion + " (" + build + ")";
}

}  // namespace orvane::BundleVersion
