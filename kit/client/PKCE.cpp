/*
 * Makes a PKCE pair: an unpadded base64url verifier from 64 random bytes, with its SHA-256 digest
 * as the challenge.
 */
#include "kit/client/PKCE.h"

#include "platform/crypto/Crypto.h"

namespace orvane {

PKCE PKCE::generate() {
  PKCE pair;
  pair.verifier = crypto::base64URLNoPadding(crypto::secureRandomBytes(64));
  pair.challenge = challengeFor(pair.verifier);
  return pair;
}

std::string PKCE::challengeFor(std::string_view verifier) {
  // A 32-byte digest encodes to 43 characters without padding.
  return crypto::base64URLNoPadding(crypto::sha256(verifier));
}

}  // namespace orvane
