#pragma once

// Proof Key for Code Exchange (RFC 7636, S256) for one sign-in attempt.

#include <string>
#include <string_view>

namespace orvane {

struct PKCE {
  std::string verifier;   // 86 characters from 64 secure random bytes
  std::string challenge;  // 43 characters

  // Throws crypto::CryptoError when the secure random generator fails; there is no weaker fallback.
  static PKCE generate();
  static std::string challengeFor(std::string_view verifier);
};

}  // namespace orvane
