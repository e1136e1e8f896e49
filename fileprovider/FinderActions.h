#pragma once

// The identifiers of the custom actions the extension offers in the file manager's menu: send the
// selection as a Transfer, and open the selected item on the service's web site.

#include <string_view>

namespace orvane::extension {

inline constexpr std::string_view sendTransferActionIdentifier = "app.orvane.desktop.fileprovider.send-transfer";
inline constexpr std::string_view openInActionIdentifier = "app.orvane.desktop.fileprovider.open-in-orvane";

// The address that wakes the application once a Transfer is staged.
inline constexpr std::string_view transferStagedURL = "orvane-desktop://transfer-staged";

}  // namespace orvane::extension
