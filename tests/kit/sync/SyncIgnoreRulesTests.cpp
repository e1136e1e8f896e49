/*
 * Tests SyncIgnoreRules::isExcluded against a table that pairs system, temporary and placeholder
 * names with near misses differing only in case, suffix, trailing characters or where the marker
 * sits, which must stay included.
 */
#include "kit/sync/SyncIgnoreRules.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SyncIgnoreRules, ExcludesSystemTemporaryAndPlaceholderFiles) {
  struct Case {
    std::string name;
    bool excluded;
  } cases[] = {
      {".DS_Store", true},      {".localized", true},       {"Icon\r", true},          {".ds_store", false},
      {"Icon", false},          {"Icon\r\n", false},        {"._Report.pdf", true},    {".sb-4f2a-data", true},
      {"~$Budget.xlsx", true},  {".SB-data", false},        {"Backup.TMP", true},      {"notes.OCanvas", true},
      {"site.olink", true},     {".tmp", true},             {"tmp", false},            {"report.tmp.pdf", false},
      {"", false},              {"Report.pdf", false},      {"\xC4\xB0.TMP", true},
  };
  for (const auto& c : cases) {
    // Labels a failure with the name under test, since the whole table runs in one loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SyncIgnoreRules::isExcluded(c.name), c.excluded);
  }
}

}  // namespace
}  // namespace orvane
