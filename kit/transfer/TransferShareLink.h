#pragma once

// The share link of a Transfer: "/download/<id>" on the receiving quivel's own web host, or on
// the web host itself when the quivel's user name cannot name a host.

#include <string_view>

#include "platform/url/URL.h"

namespace orvane::TransferShareLink {

// Throws url::ComponentError for a Transfer id "." or "..", which would name another page.
url::URL url(std::string_view transferId, const url::URL& webBaseURL, std::string_view quivelUsername);

}  // namespace orvane::TransferShareLink
