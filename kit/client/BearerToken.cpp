/*
 * Refuses any byte below 0x20 or equal to 0x7f, then prefixes the Bearer scheme.
 */
#include "kit/client/BearerToken.h"

namespace orvane {

std::optional<std::string> bearerAuthorization(std::string_view accessToken) {
  for (unsigned char c : accessToken) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  return "Bearer " + std::string(accessToken);
}

}  // namespace orvane
