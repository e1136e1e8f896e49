/*
 * Keeps the fake service's sign-in records in ServiceState: users by id, one-time sign-in codes
 * with the PKCE challenge they were issued for, and each session as an access grant and a refresh
 * grant that name each other's token. A code is issued for a known user and redeemed at most once;
 * issueTokens then opens a session. rotate and revokeSession close a session through endSession,
 * which removes both of its tokens together. expireAccessTokens clears only the access map, so
 * refresh grants can name access tokens that no longer exist.
 */
#include "testing/fakeservice/Accounts.h"

#include "platform/crypto/Crypto.h"
#include "testing/fakeservice/FakeServiceError.h"
#include "testing/fakeservice/Pkce.h"

namespace orvane::testing::accounts {
namespace {

// Opaque and unguessable, like the real service's.
std::string randomToken(const char* prefix) {
  // The token is the prefix followed by the lowercase hex text of 16 fresh random bytes, so codes,
  // access tokens and refresh tokens can be told apart by their prefix.
  return prefix + crypto::hexLower(crypto::secureRandomBytes(16).data(), 16);
}

// Removes a session by its refresh token, finding the access token through the refresh grant. An
// unknown refresh token does nothing, and an access token already cleared by expireAccessTokens is
// simply not found by erase.
void endSession(ServiceState& state, const std::string& refreshToken) {
  auto grant = state.refreshTokens.find(refreshToken);
  if (grant == state.refreshTokens.end()) return;
  state.accessTokens.erase(grant->second.accessToken);
  state.refreshTokens.erase(grant);
}

}  // namespace

void addUser(ServiceState& state, OrvaneUser user) {
  // emplace alone would keep the existing user and drop the new one without a sign, so a taken id
  // is reported as duplicateRecord instead.
  if (state.users.contains(user.id)) {
    throw FakeServiceError(FakeServiceError::Kind::duplicateRecord, "a user with id '" + user.id + "' exists already");
  }
  // The key is copied first because both emplace arguments come from user, and user.id must not be
  // read after user has been moved from.
  std::string id = user.id;
  state.users.emplace(std::move(id), std::move(user));
}

const OrvaneUser& requireUser(const ServiceState& state, const std::string& userId) {
  auto it = state.users.find(userId);
  if (it == state.users.end()) {
    throw FakeServiceError(FakeServiceError::Kind::unknownUser, "no user with id '" + userId + "'");
  }
  return it->second;
}

std::string issueAuthCode(ServiceState& state, const std::string& userId, std::string codeChallenge) {
  // Called for its throw only: codes are issued only to users added with addUser.
  requireUser(state, userId);
  std::string code = randomToken("code-");
  state.authCodes[code] = AuthCodeGrant{userId, std::move(codeChallenge)};
  return code;
}

std::optional<std::string> redeemAuthCode(ServiceState& state, const std::string& code,
                                          const std::string& codeVerifier) {
  auto it = state.authCodes.find(code);
  if (it == state.authCodes.end()) return std::nullopt;
  // The grant is moved out before erase, since erase invalidates the element it lives in.
  AuthCodeGrant grant = std::move(it->second);
  state.authCodes.erase(it);
  // The verifier is hashed with S256 and compared with the challenge stored at issue time.
  if (pkceS256Challenge(codeVerifier) != grant.codeChallenge) return std::nullopt;
  return grant.userId;
}

TokenPair issueTokens(ServiceState& state, const std::string& userId) {
  requireUser(state, userId);
  TokenPair pair{randomToken("at-"), randomToken("rt-")};
  // Each grant stores the other token so that endSession, starting from the refresh token, can
  // also remove the matching access token.
  state.accessTokens[pair.accessToken] = AccessGrant{userId, pair.refreshToken};
  state.refreshTokens[pair.refreshToken] = RefreshGrant{userId, pair.accessToken};
  return pair;
}

std::optional<Rotation> rotate(ServiceState& state, const std::string& refreshToken) {
  auto grant = state.refreshTokens.find(refreshToken);
  if (grant == state.refreshTokens.end()) return std::nullopt;
  // userId is copied out before endSession erases the grant it lives in.
  std::string userId = grant->second.userId;
  endSession(state, refreshToken);
  // Counts successful rotations only; an unknown refresh token returns before this line.
  ++state.refreshCount;
  TokenPair tokens = issueTokens(state, userId);
  return Rotation{std::move(userId), std::move(tokens)};
}

std::optional<std::string> userForAccessToken(const ServiceState& state, const std::string& accessToken) {
  auto it = state.accessTokens.find(accessToken);
  if (it == state.accessTokens.end()) return std::nullopt;
  return it->second.userId;
}

void expireAccessTokens(ServiceState& state) { state.accessTokens.clear(); }

Revocation revokeSession(ServiceState& state, const std::string& userId, const std::string& refreshToken) {
  auto grant = state.refreshTokens.find(refreshToken);
  if (grant == state.refreshTokens.end()) return Revocation::unknownToken;
  // A token of another user leaves that session untouched.
  if (grant->second.userId != userId) return Revocation::otherUsersToken;
  endSession(state, refreshToken);
  return Revocation::revoked;
}

}  // namespace orvane::testing::accounts
