#include "platform/text/LocalizedStandardCompare.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace orvane::text {
namespace {

constexpr auto ascending = ComparisonResult::orderedAscending;
constexpr auto same = ComparisonResult::orderedSame;
constexpr auto descending = ComparisonResult::orderedDescending;

TEST(LocalizedStandardCompare, OrdersNamesAsTheFileManagerDoes) {
  struct Case {
    const char* locale;
    std::string a, b;
    ComparisonResult expected;
  } cases[] = {
      {"en_US", "file9", "file10", ascending},  // numbers by value, not digit by digit
      {"en_US", "file10", "file9", descending},
      {"en_US", "File2.txt", "file10.txt", ascending},
      {"en_US", "v99999999999999999999", "v100000000000000000000", ascending},  // beyond 64 bits
      {"en_US", "report", "Report", same},  // case ignored
      {"en_US", "REPORT.PDF", "report.pdf", same},
      {"en_US", "a", "B", ascending},  // a collation, not code points ("B" < "a" there)
      {"en_US", "resume", "r\xC3\xA9sum\xC3\xA9", ascending},  // accents count
      {"en_US", "caf\xC3\xA9", "cafe\xCC\x81", same},       // canonically equivalent
      {"en_US", "", "a", ascending},
      {"de", "\xC3\xA4pfel", "zebra", ascending},  // German sorts ä with a
      {"sv", "\xC3\xA4pple", "zebra", descending},  // Swedish sorts ä after z
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.a + " | " + c.b);
    EXPECT_EQ(localizedStandardCompare(c.a, c.b, c.locale), c.expected);
  }
}

TEST(LocalizedStandardCompare, FollowsTheCurrentLocale) {
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("de"), status);
  EXPECT_EQ(localizedStandardCompare("\xC3\xA4pfel", "zebra"), ascending);
  EXPECT_EQ(localizedStandardCompare("file9", "File10"), ascending);
  icu::Locale::setDefault(icu::Locale("sv"), status);
  EXPECT_EQ(localizedStandardCompare("\xC3\xA4pple", "zebra"), descending);
  icu::Locale::setDefault(before, status);
  ASSERT_TRUE(U_SUCCESS(status));
}

}  // namespace
}  // namespace orvane::text
