#include "platform/url/URL.h"

#include <gtest/gtest.h>

namespace orvane::url {
namespace {

TEST(URL, ParsesAndPrintsComponents) {
  struct Case {
    const char* text;
    std::optional<std::string> printed;  // nullopt: not a URL
  } cases[] = {
      {"https://web.example", "https://web.example"},
      {"HTTPS://web.example:8443/base/?q=1#top", "https://web.example:8443/base/?q=1#top"},
      {"http://127.0.0.1:0/api", "http://127.0.0.1:0/api"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"web.example/path", std::nullopt},
      {"https://", std::nullopt},
      {"https://host:99999", std::nullopt},
      {"https://host:12a", std::nullopt},
      {"https://ho st/", std::nullopt},
      {"1https://host", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = URL::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.printed.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->string(), *c.printed);
    }
  }
  auto u = URL::parse("https://user@web.example:8443/p?q#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host(), "web.example");
  EXPECT_EQ(u->port(), 8443);
  EXPECT_EQ(u->authority(), "web.example:8443");
}

TEST(URL, AppendsPathsAndComponents) {
  auto root = *URL::parse("https://h");
  auto api = *URL::parse("https://h/api");
  auto slash = *URL::parse("https://h/api/");
  EXPECT_EQ(root.appendingPath("desktop/authorize/").string(), "https://h/desktop/authorize/");
  EXPECT_EQ(api.appendingPath("auth/desktop/exchange").string(), "https://h/api/auth/desktop/exchange");
  EXPECT_EQ(slash.appendingPath("sync/cursor").string(), "https://h/api/sync/cursor");
  EXPECT_EQ(api.appendingPath("files/a b?#").string(), "https://h/api/files/a%20b%3F%23");
  EXPECT_EQ(root.appendingPathComponent("site").appendingPathComponent("a/b c").string(), "https://h/site/a%2Fb%20c");
}

TEST(URL, QueryItemsKeepOrderAndSurviveTheRoundTrip) {
  std::vector<QueryItem> items{{"b", "x+y z"}, {"a", std::nullopt}, {"c&d", "1=2/é"}, {"e", ""}};
  auto u = URL::parse("https://h/p")->withQueryItems(items);
  EXPECT_EQ(u.string(), "https://h/p?b=x%2By%20z&a&c%26d=1%3D2%2F%C3%A9&e=");
  EXPECT_EQ(decodeQuery(*u.query()), items);
  EXPECT_FALSE(URL::parse("https://h/p")->withQueryItems({}).query().has_value());
  EXPECT_FALSE(decodeQuery("a=%G1").has_value());
  EXPECT_FALSE(decodeQuery("a=%4").has_value());
}

}  // namespace
}  // namespace orvane::url
