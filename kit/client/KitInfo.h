#pragma once

// Identifiers both programs share, the kit's own version and the version text shown to users.

#include <string>
#include <string_view>

#include "platform/bundle/Bundle.h"

namespace orvane {

namespace OrvaneKitInfo {
inline constexpr std::string_view version = "0.1.0";
}

namespace OrvaneIdentifiers {
// Names the shared container directory (mirror database, thumbnail cache) and the shared defaults.
inline constexpr std::string_view appGroup = "K4TZ9QW2LP.app.orvane.desktop";
// The access group of the shared token item.
inline constexpr std::string_view keychainAccessGroup = "K4TZ9QW2LP.app.orvane.desktop.shared";
}  // namespace OrvaneIdentifiers

namespace BundleVersion {
// "1.2 (45)"; a missing or non-string value shows as an em dash.
std::string displayString(const bundle::Bundle& bundle);
}  // namespace BundleVersion

}  // namespace orvane
