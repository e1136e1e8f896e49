#pragma once

// The Authorization header value for an access token. A token holding CR, LF or another control
// character could split or forge headers, so it never becomes a header: nullopt.

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

std::optional<std::string> bearerAuthorization(std::string_view accessToken);

}  // namespace orvane
