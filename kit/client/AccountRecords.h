#pragma once

// The envelope of single-record answers and the records of the signed-in account.

#include <optional>
#include <string>
#include <tuple>

#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

// The token block of the sign-in and refresh answers.
struct AuthMetadata {
  std::string accessToken;
  std::string refreshToken;

  static constexpr auto fields() {
    return std::make_tuple(record::field("access_token", &AuthMetadata::accessToken),
                           record::field("refresh_token", &AuthMetadata::refreshToken));
  }
  friend bool operator==(const AuthMetadata& a, const AuthMetadata& b) { return record::equal(a, b); }
};

// Every single-record answer: a message, the payload T and, on sign-in and refresh, the tokens.
template <class T>
struct APIEnvelope {
  std::optional<std::string> message;
  std::optional<T> data;
  std::optional<AuthMetadata> metadata;

  static constexpr auto fields() {
    return std::make_tuple(record::field("message", &APIEnvelope::message),
                           record::field("data", &APIEnvelope::data),
                           record::field("metadata", &APIEnvelope::metadata));
  }
};

struct OrvaneUser {
  std::string id;
  std::string email;

  static constexpr auto fields() {
    return std::make_tuple(record::field("id", &OrvaneUser::id), record::field("email", &OrvaneUser::email));
  }
  friend bool operator==(const OrvaneUser& a, const OrvaneUser& b) { return record::equal(a, b); }
};

// The access and refresh token as the kit keeps them; its JSON keys differ from AuthMetadata's.
struct TokenPair {
  std::string accessToken;
  std::string refreshToken;

  static constexpr auto fields() {
    return std::make_tuple(record::field("accessToken", &TokenPair::accessToken),
                           record::field("refreshToken", &TokenPair::refreshToken));
  }
  friend bool operator==(const TokenPair& a, const TokenPair& b) { return record::equal(a, b); }
};

}  // namespace orvane
