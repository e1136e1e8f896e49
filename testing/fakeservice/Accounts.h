#pragma once

// Users, one-time sign-in codes and the token pairs of their sessions.

#include <optional>
#include <string>

#include "kit/client/AccountRecords.h"
#include "testing/fakeservice/ServiceState.h"

namespace orvane::testing::accounts {

void addUser(ServiceState& state, OrvaneUser user);
const OrvaneUser& requireUser(const ServiceState& state, const std::string& userId);

std::string issueAuthCode(ServiceState& state, const std::string& userId, std::string codeChallenge);

// The user of an unused code whose challenge codeVerifier answers. A known code is used up even
// when the verifier is wrong, so a code can never be tried twice.
std::optional<std::string> redeemAuthCode(ServiceState& state, const std::string& code,
                                          const std::string& codeVerifier);

// A fresh session for userId.
TokenPair issueTokens(ServiceState& state, const std::string& userId);

struct Rotation {
  std::string userId;
  TokenPair tokens;
};
// A new pair for a live refresh token; the old refresh token and its access token stop working.
std::optional<Rotation> rotate(ServiceState& state, const std::string& refreshToken);

std::optional<std::string> userForAccessToken(const ServiceState& state, const std::string& accessToken);

// Every access token stops working; refresh tokens stay live.
void expireAccessTokens(ServiceState& state);

enum class Revocation { revoked, unknownToken, otherUsersToken };
// Ends the session of refreshToken if it belongs to userId.
Revocation revokeSession(ServiceState& state, const std::string& userId, const std::string& refreshToken);

}  // namespace orvane::testing::accounts
