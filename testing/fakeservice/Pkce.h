#pragma once

// PKCE with the S256 method (RFC 7636): challenge = BASE64URL(SHA-256(verifier)), no padding.

#include <string>
#include <string_view>

namespace orvane::testing {

std::string pkceS256Challenge(std::string_view codeVerifier);

}  // namespace orvane::testing
