/*
 * Tests read version details from a bundle's info dictionary and start the crash reporter from it.
 * CrashReporterStarter wraps one reporter and starts it at most once, the first time it receives a
 * bundle with a usable string DSN. Later calls change nothing.
 */
#include "kit/client/KitInfo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kit/client/CrashReporterBootstrap.h"

namespace orvane {
namespace {

using bundle::Bundle;
using bundle::InfoDictionary;

// The form is "short (build)", and a missing or non-string value shows as an em dash, so a numeric
// 1.2 becomes a dash.
TEST(BundleVersion, DisplayStringShowsAnEmDashForWhatIsMissing) {
  EXPECT_EQ(BundleVersion::displayString(Bundle()), "\u2014 (\u2014)");
  EXPECT_EQ(BundleVersion::displayString(Bundle(InfoDictionary{{"CFBundleShortVersionString", std::string("1.2")},
                                                               {"CFBundleVersion", std::string("45")}})),
            "1.2 (45)");
  EXPECT_EQ(BundleVersion::displayString(Bundle(InfoDictionary{{"CFBundleShortVersionString", 1.2},
                                                               {"CFBundleVersion", std::string("45")}})),
            "\u2014 (45)");
}

TEST(BundleVersion, MainBundleCarriesTheProjectVersion) {
  EXPECT_EQ(Bundle::main().string("CFBundleShortVersionString"), std::string(OrvaneKitInfo::version));
  EXPECT_TRUE(Bundle::main().string("CFBundleVersion").has_value());
}

// Builds a bundle with short version 1.2 and build 45, adding the DSN key, of any value type, only
// when one is given.
Bundle bundleWithDSN(std::optional<bundle::InfoValue> dsn) {
  InfoDictionary info{{"CFBundleShortVersionString", std::string("1.2")}, {"CFBundleVersion", std::string("45")}};
  if (dsn) info.emplace(bundle::kCrashReportDSNKey, *dsn);
  return Bundle(info);
}

TEST(CrashReporterStarter, StartsOnceAndOnlyWithADSN) {
  crashreport::CrashReporter reporter;
  CrashReporterStarter starter(reporter);

  // No DSN, an empty string or a number all leave the reporter disabled, and none of them use up
  // the single start.
  starter.start("app", "production", bundleWithDSN(std::nullopt));
  starter.start("app", "production", bundleWithDSN(std::string("")));
  starter.start("app", "production", bundleWithDSN(std::int64_t{42}));
  EXPECT_FALSE(reporter.isEnabled());

  // The first valid start wins: its DSN, environment and process tag survive the second call. The
  // release is "orvane-macos@" plus the short version, and trace sampling is 0.
  starter.start("fileprovider", "production", bundleWithDSN(std::string("https://key@reports.example/1")));
  starter.start("app", "staging", bundleWithDSN(std::string("https://other@reports.example/2")));
  ASSERT_TRUE(reporter.isEnabled());
  auto options = *reporter.options();
  EXPECT_EQ(options.dsn, "https://key@reports.example/1");
  EXPECT_EQ(options.environment, "production");
  EXPECT_EQ(options.release, "orvane-macos@1.2");
  EXPECT_EQ(options.tracesSampleRate, 0.0);
  EXPECT_EQ(reporter.tags().at("process"), "fileprovider");
}

// Without a short version, release stays unset instead of holding a partial string.
TEST(CrashReporterStarter, LeavesTheReleaseUnsetWithoutAVersion) {
  crashreport::CrashReporter reporter;
  CrashReporterStarter starter(reporter);
  starter.start("app", "production", Bundle(InfoDictionary{{bundle::kCrashReportDSNKey, std::string("dsn")}}));
  EXPECT_FALSE(reporter.options()->release.has_value());
}

// Eight threads race on the first start. Clearing the vector joins them all, after which exactly
// one process tag is set.
TEST(CrashReporterStarter, ConcurrentFirstCallsStartOnce) {
  crashreport::CrashReporter reporter;
  CrashReporterStarter starter(reporter);
  const Bundle bundle = bundleWithDSN(std::string("dsn"));
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { starter.start("p" + std::to_string(i), "production", bundle); });
  }
  threads.clear();
  EXPECT_TRUE(reporter.isEnabled());
  EXPECT_EQ(reporter.tags().size(), 1u);
}

}  // namespace
}  // namespace orvane
