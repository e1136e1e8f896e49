#include "platform/text/UnicodeText.h"

#include <gtest/gtest.h>

namespace orvane::text {
namespace {

// "é" precomposed and decomposed.
const std::string kComposed = "\xC3\xA9";
const std::string kDecomposed = "e\xCC\x81";

TEST(UnicodeText, EqualityIsCanonicalEquivalenceWithoutCaseFolding) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {kComposed, kDecomposed, true},
      {"caf" + kComposed, "caf" + kDecomposed, true},
      {"Report", "report", false},
      {"\xE2\x84\xAB", "\xC3\x85", true},  // ANGSTROM SIGN is a canonical singleton of Å
      {"a", "a ", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(equal(c.a, c.b), c.equal);
  }
}

TEST(UnicodeText, OrderingIsByCodePointsOfTheNFCForm) {
  EXPECT_EQ(compare(kComposed, kDecomposed), 0);
  EXPECT_LT(compare("B", "a"), 0);                      // code points, not a collation
  EXPECT_LT(compare("z", kDecomposed), 0);              // U+00E9 sorts after "z"
  EXPECT_LT(compare("\xEF\xBF\xBD", "\xF0\x9F\x98\x80"), 0);  // U+FFFD before U+1F600
  EXPECT_TRUE(less("2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"));
}

TEST(UnicodeText, LowercasingIsFullAndUsesNoLocale) {
  EXPECT_EQ(lowercased("REPORT.PDF"), "report.pdf");
  EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87");  // "İ" becomes "i" + COMBINING DOT ABOVE
  EXPECT_EQ(lowercased("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");  // ΣΑ -> σα
  EXPECT_EQ(lowercased(""), "");
}

TEST(UnicodeText, CharactersAreGraphemeClusters) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  EXPECT_EQ(characterCount(family), 1u);
  EXPECT_EQ(characterCount(kDecomposed + "x"), 2u);
  EXPECT_EQ(characterCount("a\r\nb"), 3u);
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_EQ(droppingLastCharacters("ab" + kDecomposed, 1), "ab");
  EXPECT_EQ(droppingLastCharacters("photo" + family, 1), "photo");
  EXPECT_EQ(droppingLastCharacters("ab", 5), "");
}

TEST(UnicodeText, ByteBoundedPrefixNeverSplitsACharacter) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string prefix;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"ab" + kDecomposed, 3, "ab"},  // "e" fits but its combining accent does not
      {"ab" + kDecomposed, 5, "ab" + kDecomposed},
      {"a" + family, 17, "a"},  // the family is 18 bytes: all or nothing
      {"a" + family, 19, "a" + family},
      {"a\r\n", 2, "a"},  // CR LF is one character
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " within " + std::to_string(c.maxBytes));
    EXPECT_EQ(prefixFittingBytes(c.text, c.maxBytes), c.prefix);
  }
}

TEST(UnicodeText, PrefixAndSuffixCompareWholeCharacters) {
  EXPECT_TRUE(hasSuffix("caf" + kComposed, kDecomposed));
  EXPECT_TRUE(hasSuffix("notes.txt", ".txt"));
  EXPECT_FALSE(hasSuffix("e\xCC\x81", "\xCC\x81"));  // a combining mark alone is not the last character
  EXPECT_FALSE(hasSuffix("x\r\n", "\n"));
  EXPECT_FALSE(hasSuffix("txt", ".txt"));
  EXPECT_TRUE(hasPrefix("._Report", "._"));
  EXPECT_FALSE(hasPrefix("e\xCC\x81x", "e"));
  EXPECT_TRUE(hasPrefix("anything", ""));
}

TEST(UnicodeText, RecognisesWellFormedUTF8) {
  EXPECT_TRUE(isValidUTF8("plain " + kComposed));
  EXPECT_FALSE(isValidUTF8("\xC3"));
  EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // an encoded surrogate
}

}  // namespace
}  // namespace orvane::text
