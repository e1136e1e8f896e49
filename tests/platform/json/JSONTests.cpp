/*
 * Checks the JSON coder through two record types whose fields() lists map keys to members.
 * Decoding must reject bad bodies with the right DecodingError kind and name the failing path.
 * Integers must stay exact to 64 bits, and a fraction or exponent is accepted only when its text
 * names an integer exactly. Nesting is capped at kMaxDepth. Encoding follows record order, leaves
 * out absent optionals and refuses values JSON cannot hold.
 */
#include "platform/json/JSON.h"

#include <gtest/gtest.h>

#include "platform/record/Equality.h"

namespace orvane::json {
namespace {

// Element type of Sample::items, so an error inside the array gets a path with both an index and a
// field name.
struct Inner {
  std::string label;
  static constexpr auto fields() { return std::make_tuple(record::field("label", &Inner::label)); }
};

// Covers each member kind the coder handles: a required string, an optional string that may be
// absent or null, a 64-bit integer, a double, a bool and an array of records. The order in
// fields() is the order encoding writes the keys.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::int64_t count = 0;
  double size = 0;
  bool flag = false;
  std::vector<Inner> items;

  static constexpr auto fields() {
    return std::make_tuple(record::field("name", &Sample::name), record::field("note", &Sample::note),
                           record::field("count", &Sample::count), record::field("size", &Sample::size),
                           record::field("flag", &Sample::flag), record::field("items", &Sample::items));
  }
};

// Smallest body that decodes: every required key is present and note is left out.
constexpr const char* kValid = R"({"name":"n","count":1,"size":2,"flag":true,"items":[]})";

TEST(JSONDecoding, FollowsThePresenceAndTypeRules) {
  using Kind = DecodingError::Kind;
  // An empty failure means the body must decode; otherwise the thrown DecodingError must carry
  // that kind.
  struct Case {
    const char* body;
    std::optional<Kind> failure;
  } cases[] = {
      {kValid, std::nullopt},
      {R"({"name":"n","note":null,"count":1,"size":2,"flag":true,"items":[],"extra":{"x":[1]}})", std::nullopt},
      {R"({"count":1,"size":2,"flag":true,"items":[]})", Kind::keyNotFound},
      {R"({"name":null,"count":1,"size":2,"flag":true,"items":[]})", Kind::valueNotFound},
      {R"({"name":5,"count":1,"size":2,"flag":true,"items":[]})", Kind::typeMismatch},
      {R"({"name":"n","note":7,"count":1,"size":2,"flag":true,"items":[]})", Kind::typeMismatch},
      {R"({"name":"n","count":"1","size":2,"flag":true,"items":[]})", Kind::typeMismatch},
      {R"({"name":"n","count":1.5,"size":2,"flag":true,"items":[]})", Kind::dataCorrupted},
      {R"({"name":"n","count":1,"size":"2","flag":true,"items":[]})", Kind::typeMismatch},
      {R"({"name":"n","count":1,"size":2,"flag":1,"items":[]})", Kind::typeMismatch},
      {R"({"name":"n","count":1,"size":2,"flag":true,"items":[{"label":"a"},{"label":3}]})", Kind::typeMismatch},
      {R"({"name":"n","count":1,"size":2,"flag":true,"items":[{"label":"a"},null]})", Kind::valueNotFound},
      {R"([1,2])", Kind::typeMismatch},
      {R"({"name":"n",)", Kind::dataCorrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    if (!c.failure) {
      EXPECT_NO_THROW(decodeBytes<Sample>(c.body));
      continue;
    }
    try {
      decodeBytes<Sample>(c.body);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind, *c.failure) << e.what();
    }
  }
}

// 9007199254740993 is 2^53 + 1, the first integer a double cannot hold. So count matches only if
// the integer is read without going through a double, while size shows the rounding a double field
// gets. INT64_MIN is accepted, one past INT64_MAX throws, and 401.0 decodes as 401.
TEST(JSONDecoding, IntegersAreExactSixtyFourBit) {
  auto s = decodeBytes<Sample>(R"({"name":"n","count":9007199254740993,"size":9007199254740993,"flag":false,"items":[]})");
  EXPECT_EQ(s.count, 9007199254740993);
  EXPECT_EQ(s.size, 9007199254740992.0);  // a double field takes the nearest float
  EXPECT_EQ(decodeBytes<Sample>(R"({"name":"n","count":-9223372036854775808,"size":0,"flag":false,"items":[]})").count,
            INT64_MIN);
  EXPECT_THROW(decodeBytes<Sample>(R"({"name":"n","count":9223372036854775808,"size":0,"flag":false,"items":[]})"),
               DecodingError);
  EXPECT_EQ(decodeBytes<Sample>(R"({"name":"n","count":401.0,"size":0,"flag":false,"items":[]})").count, 401);
}

// 1.00000000000000001 fails although a double rounds it to 1, so the check is on the exact value
// of the text rather than on a parsed double. A zero mantissa gives 0 under any exponent, and
// anything outside the int64 range fails however it is spelled.
TEST(JSONDecoding, AFractionOrExponentGivesAnIntegerOnlyWhenItsTextNamesOneExactly) {
  struct Case {
    const char* number;
    std::optional<std::int64_t> value;  // nullopt: dataCorrupted
  } cases[] = {
      {"401.0", 401},
      {"4.01e2", 401},
      {"4010E-1", 401},
      {"-0.0", 0},
      {"0e999999999999999999999", 0},
      {"9007199254740993.0", 9007199254740993},  // a double holds 9007199254740992
      {"9.223372036854775807e18", INT64_MAX},
      {"-9223372036854775808.0", INT64_MIN},
      {"1.00000000000000001", std::nullopt},  // a double holds 1
      {"401.5", std::nullopt},
      {"1e-2", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"9223372036854775808.0", std::nullopt},
      {"1e19", std::nullopt},
      {"1e999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string body =
        std::string(R"({"name":"n","count":)") + c.number + R"(,"size":0,"flag":false,"items":[]})";
    try {
      EXPECT_EQ(decodeBytes<Sample>(body).count, c.value);
    } catch (const DecodingError& e) {
      EXPECT_FALSE(c.value.has_value()) << e.what();
      EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted);
    }
  }
}

TEST(JSONDecoding, NestingIsBounded) {
  // Opens depth levels, arrays at even levels and object keys at odd ones, then closes them in
  // reverse; nested(3, true) gives [{"k":[0]}]. With closed false only the openers are returned.
  auto nested = [](std::size_t depth, bool closed) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? R"({"k":)" : "[";
    if (!closed) return text;
    text += "0";
    for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
    return text;
  };
  // Exactly kMaxDepth levels must parse, so the limit is inclusive.
  EXPECT_NO_THROW(parse(nested(kMaxDepth, true)));
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"one level too deep", nested(kMaxDepth + 1, true)},
      {"a megabyte of brackets", std::string(1 << 20, '[')},
      {"deep and unclosed", nested(100'000, false)},
  };
  // Each input must fail as dataCorrupted, whether from the depth cap or from an unclosed end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted);
    }
  }
}

// The path joins field names with dots and puts array indices in brackets: a bad label in the
// second element gives items[1].label.
TEST(JSONDecoding, ErrorNamesThePath) {
  try {
    decodeBytes<Sample>(R"({"name":"n","count":1,"size":2,"flag":true,"items":[{"label":"a"},{"label":3}]})");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.codingPath, "items[1].label");
  }
}

// An empty note is left out rather than written as null; once set it appears between name and
// count, as fields() orders them.
TEST(JSONEncoding, WritesKeysInRecordOrderAndLeavesAbsentOptionalsOut) {
  Sample s{"n", std::nullopt, 3, 1.5, true, {Inner{"x"}}};
  EXPECT_EQ(encodeBytes(s), R"({"name":"n","count":3,"size":1.5,"flag":true,"items":[{"label":"x"}]})");
  s.note = "hi";
  EXPECT_EQ(encodeBytes(s), R"({"name":"n","note":"hi","count":3,"size":1.5,"flag":true,"items":[{"label":"x"}]})");
}

// A name byte that is not UTF-8 on its own, and a NaN size, which has no JSON number form, both
// make encodeBytes throw EncodingError.
TEST(JSONEncoding, RefusesWhatJSONCannotHold) {
  Sample s{"\xC3", std::nullopt, 0, 0, false, {}};
  EXPECT_THROW(encodeBytes(s), EncodingError);
  Sample nan{"n", std::nullopt, 0, std::nan(""), false, {}};
  EXPECT_THROW(encodeBytes(nan), EncodingError);
}

TEST(JSONEncoding, StringLiteralsEscapeControlsAndOptionallySlashes) {
  std::string out;
  appendStringLiteral(out, "a/b\"c\\\n\x01\xC3\xA9");
  EXPECT_EQ(out, R"("a/b\"c\\\n\u0001)" "\xC3\xA9\"");
  out.clear();
  appendStringLiteral(out, "https://x/y", true);
  EXPECT_EQ(out, R"("https:\/\/x\/y")");
}

}  // namespace
}  // namespace orvane::json
