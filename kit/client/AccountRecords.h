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

// The frame of every answer: a message, the payload T and facts about the answer.
template <class T, class Metadata>
struct Envelope {
  std::optional<std::string> message;
  std::optional<T> data;
  std::optional<Metadata> metadata;

  static constexpr auto fields() {
    return std::make_tuple(record::field("message", &Envelope::message), record::field("data", &Envelope::data),
                           record::field("metadata", &Envelope::metadata));
  }
};

// Every single-record answer; sign-in and refresh answers carry the tokens as metadata.
template <class T>
using APIEnvelope = Envelope<T, AuthMetadata>;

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
