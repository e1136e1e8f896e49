#pragma once

// Everything the service knows. Only touched through ServiceModel, under its lock.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/client/AccountRecords.h"
#include "kit/client/ServiceRecords.h"
#include "testing/fakeservice/Content.h"
#include "testing/fakeservice/Downloads.h"
#include "testing/fakeservice/TransferState.h"
#include "testing/fakeservice/Uploads.h"

namespace orvane::testing {

struct AuthCodeGrant {
  std::string userId;
  std::string codeChallenge;  // PKCE S256
};

struct AccessGrant {
  std::string userId;
  std::string refreshToken;
};

struct RefreshGrant {
  std::string userId;
  std::string accessToken;
};

struct QuivelMembership {
  QuivelDTO quivel;
  std::string userId;
};

struct ServiceState {
  std::map<std::string, OrvaneUser> users;           // by id
  std::optional<std::string> authorizingUserId;      // who the web sign-in page signs in
  std::map<std::string, AuthCodeGrant> authCodes;    // issued and not used yet
  std::map<std::string, AccessGrant> accessTokens;   // live ones only
  std::map<std::string, RefreshGrant> refreshTokens; // live ones only
  int refreshCount = 0;
  std::vector<QuivelMembership> quivels;  // in the order added
  ContentState content;                   // what each quivel holds
  UploadState uploads;                    // the object store behind presigned uploads
  TransferState transfers;                // the quivels' Transfers and their limits
  DownloadState downloads;                // what download addresses serve, and their switches
};

}  // namespace orvane::testing
