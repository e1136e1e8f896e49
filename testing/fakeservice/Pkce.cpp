/*
 * Hashes the verifier and encodes the digest as unpadded base64url.
 */
#include "testing/fakeservice/Pkce.h"

#include "platform/crypto/Crypto.h"

namespace orvane::testing {

std::string pkceS256Challenge(std::string_view codeVerifier) {
  return crypto::base64URLNoPadding(crypto::sha256(codeVerifier));
}

}  // namespace orvane::testing
