/*
 * Tests cover the fixed production and staging environments, custom ones built from two URLs, and
 * the desktop authorize URL derived from the web base. They also check how environments compare
 * and what name each gives for crash reporting.
 */
#include "kit/client/OrvaneEnvironment.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

url::URL parse(const char* s) { return *url::URL::parse(s); }

TEST(OrvaneEnvironment, BaseURLs) {
  auto production = OrvaneEnvironment::production();
  EXPECT_EQ(production.apiBaseURL().path(), "/api");
  // https, unless the build aims production at a local service (scripts/bootstrap does).
  EXPECT_TRUE(production.apiBaseURL().scheme() == "https" || production.apiBaseURL().host() == "127.0.0.1");
  EXPECT_EQ(production.webBaseURL().path(), "");
  EXPECT_EQ(OrvaneEnvironment::staging().apiBaseURL().path(), "/api");
  EXPECT_NE(production.apiBaseURL(), OrvaneEnvironment::staging().apiBaseURL());

  // custom keeps both URLs exactly as given and adds no /api.
  auto custom = OrvaneEnvironment::custom(parse("http://127.0.0.1:8080"), parse("http://127.0.0.1:8081/web"));
  EXPECT_EQ(custom.apiBaseURL().string(), "http://127.0.0.1:8080");
  EXPECT_EQ(custom.webBaseURL().string(), "http://127.0.0.1:8081/web");
}

// The authorize URL is the web base plus /desktop/authorize/, with challenge, state and device in
// that order. It percent-encodes +, ' and spaces but leaves - and _ unchanged.
TEST(OrvaneEnvironment, AuthorizeURLHasThreeQueryItemsInOrder) {
  auto custom = OrvaneEnvironment::custom(parse("https://api.web.example/api"), parse("https://web.example"));
  EXPECT_EQ(custom.authorizeURL("ch_-1", "st+2", "Jo's Laptop").string(),
            "https://web.example/desktop/authorize/?challenge=ch_-1&state=st%2B2&device=Jo%27s%20Laptop");
  auto production = OrvaneEnvironment::production().authorizeURL("c", "s", "d");
  EXPECT_EQ(production.path(), "/desktop/authorize/");
  EXPECT_EQ(production.host(), OrvaneEnvironment::production().webBaseURL().host());
}

// Custom environments compare by their URLs. A custom one built from production's URLs still
// differs from production, so equality also depends on which kind it is. releaseDefault is
// production, and the names are production, staging and custom.
TEST(OrvaneEnvironment, EqualityAndNames) {
  auto a = OrvaneEnvironment::custom(parse("https://a/api"), parse("https://a"));
  auto b = OrvaneEnvironment::custom(parse("https://a/api"), parse("https://a"));
  auto c = OrvaneEnvironment::custom(parse("https://a/api"), parse("https://b"));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == c);
  auto sameAsProduction = OrvaneEnvironment::custom(OrvaneEnvironment::production().apiBaseURL(),
                                                    OrvaneEnvironment::production().webBaseURL());
  EXPECT_FALSE(sameAsProduction == OrvaneEnvironment::production());
  EXPECT_FALSE(OrvaneEnvironment::production() == OrvaneEnvironment::staging());
  EXPECT_EQ(OrvaneEnvironment::releaseDefault(), OrvaneEnvironment::production());
  EXPECT_EQ(OrvaneEnvironment::production().crashReportEnvironmentName(), "production");
  EXPECT_EQ(OrvaneEnvironment::staging().crashReportEnvironmentName(), "staging");
  EXPECT_EQ(a.crashReportEnvironmentName(), "custom");
}

}  // namespace
}  // namespace orvane
