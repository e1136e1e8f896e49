/*
 * Tests check how account records decode from and encode to JSON: the envelope around a user, the
 * service's error payload, and the token pair. Each table-driven test feeds JSON text through
 * json::decodeBytes and then either expects a DecodingError or compares the decoded members with
 * the table.
 */
#include "kit/client/AccountRecords.h"

#include <gtest/gtest.h>

#include "kit/client/APIErrorPayload.h"
#include "platform/json/JSON.h"

namespace orvane {
namespace {

using UserEnvelope = APIEnvelope<OrvaneUser>;

// The envelope decodes whole or not at all. A metadata object without access_token, or data
// without email, makes the entire decode throw instead of leaving that member empty. Explicit
// nulls count as absent, and an unknown key such as "x" is ignored.
TEST(APIEnvelope, DecodesOrFailsAsAWhole) {
  struct Case {
    const char* body;
    bool decodes;
    bool hasMessage, hasData, hasMetadata;
  } cases[] = {
      {R"({})", true, false, false, false},
      {R"({"data":{"id":"u1","email":"a@b.c"}})", true, false, true, false},
      {R"({"data":null,"message":null,"metadata":null})", true, false, false, false},
      {R"({"message":"ok","data":{"id":"u1","email":"a@b.c"},"metadata":{"access_token":"a","refresh_token":"r"},"x":1})",
       true, true, true, true},
      {R"({"data":{"id":"u1","email":"a@b.c"},"metadata":{"refresh_token":"r"}})", false, false, false, false},
      {R"({"data":{"id":"u1"}})", false, false, false, false},
      {R"({"message":3})", false, false, false, false},
      {R"("data")", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    if (!c.decodes) {
      EXPECT_THROW(json::decodeBytes<UserEnvelope>(c.body), json::DecodingError);
      continue;
    }
    auto e = json::decodeBytes<UserEnvelope>(c.body);
    EXPECT_EQ(e.message.has_value(), c.hasMessage);
    EXPECT_EQ(e.data.has_value(), c.hasData);
    EXPECT_EQ(e.metadata.has_value(), c.hasMetadata);
  }
  // Beyond presence, one full body checks the values themselves: the access_token and
  // refresh_token strings land in AuthMetadata in that order.
  auto full = json::decodeBytes<UserEnvelope>(
      R"({"data":{"id":"u1","email":"a@b.c"},"metadata":{"access_token":"a","refresh_token":"r"}})");
  EXPECT_EQ(*full.data, (OrvaneUser{"u1", "a@b.c"}));
  EXPECT_EQ(*full.metadata, (AuthMetadata{"a", "r"}));
}

// The message is read leniently. A string is kept, and an array of strings is joined with
// newlines, so ["a","b"] gives "a\nb" and [] gives "". Any other shape reads as absent without
// failing. A numeric statusCode and an error are required, and code must be a string when present,
// since 5 throws.
TEST(APIErrorPayload, ReadsTheMessageLeniently) {
  struct Case {
    const char* body;
    bool decodes;
    std::optional<std::string> message;
  } cases[] = {
      {R"({"statusCode":404,"error":"Not Found","message":"gone"})", true, "gone"},
      {R"({"statusCode":400,"error":"Bad Request","message":["a","b"]})", true, "a\nb"},
      {R"({"statusCode":400,"error":"Bad Request","message":[]})", true, ""},
      {R"({"statusCode":400,"error":"Bad Request","message":["a",1]})", true, std::nullopt},
      {R"({"statusCode":400,"error":"Bad Request","message":12})", true, std::nullopt},
      {R"({"statusCode":400,"error":"Bad Request"})", true, std::nullopt},
      {R"({"statusCode":400})", false, std::nullopt},
      {R"({"statusCode":"400","error":"Bad Request"})", false, std::nullopt},
      {R"({"statusCode":400,"error":"Bad Request","code":5})", false, std::nullopt},
      {R"(<html>)", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    if (!c.decodes) {
      EXPECT_THROW(json::decodeBytes<APIErrorPayload>(c.body), json::DecodingError);
      continue;
    }
    EXPECT_EQ(json::decodeBytes<APIErrorPayload>(c.body).message, c.message);
  }
  // A string code is kept alongside status and error, and a body with no message leaves message as
  // nullopt.
  auto p = json::decodeBytes<APIErrorPayload>(R"({"statusCode":401,"code":"token_expired","error":"Unauthorized"})");
  EXPECT_EQ(p, (APIErrorPayload{401, "token_expired", "Unauthorized", std::nullopt}));
}

// TokenPair writes camelCase keys, and empty strings are still written. The snake_case keys that
// AuthMetadata reads are refused when decoding a TokenPair.
TEST(TokenPair, EncodesItsOwnKeysAndRoundTrips) {
  TokenPair pair{"acc", "ref"};
  EXPECT_EQ(json::encodeBytes(pair), R"({"accessToken":"acc","refreshToken":"ref"})");
  EXPECT_EQ(json::decodeBytes<TokenPair>(json::encodeBytes(pair)), pair);
  EXPECT_EQ(json::encodeBytes(TokenPair{"", ""}), R"({"accessToken":"","refreshToken":""})");
  EXPECT_THROW(json::decodeBytes<TokenPair>(R"({"access_token":"a","refresh_token":"r"})"), json::DecodingError);
}

}  // namespace
}  // namespace orvane
