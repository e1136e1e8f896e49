#include "platform/url/URL.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <memory>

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

struct CurlReading {
  std::string host;
  std::optional<std::string> port;
};

// Where libcurl, which the session hands every URL to, would connect; nullopt when it refuses.
std::optional<CurlReading> curlReading(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return std::nullopt;
  CurlReading out{part, std::nullopt};
  curl_free(part);
  part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_PORT, &part, 0) == CURLUE_OK) out.port = part;
  curl_free(part);
  return out;
}

TEST(URL, NamesTheHostAndPortLibcurlConnectsToOrRefuses) {
  struct Case {
    const char* text;
    std::optional<std::string> host;  // nullopt: refused
    std::optional<int> port = std::nullopt;
  } cases[] = {
      {"https://a.example:8080/p", "a.example", 8080},
      {"https://a.example:8080:/p", std::nullopt},  // libcurl: no port of that shape
      {"https://a.example:8080:9/p", std::nullopt},
      {"https://a.example:/p", std::nullopt},  // libcurl takes the default port; the text named none
      {"https://u@v@a.example/", std::nullopt},
      {"https://u:p@a.example:1/x@y", "a.example", 1},  // an "@" in the path is no user information
      {"https://u?x@a.example/", "u"},                    // nor one in the query
      {"http://[::1]/", "[::1]"},
      {"http://[::1]:8/", "[::1]", 8},
      {"http://[]/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
      {"http://[fe80::1%25eth0]/", std::nullopt},  // libcurl moves the zone out of the host
      {"http://a[::1]/", std::nullopt},
      {"http://a b/", std::nullopt},
      {"http://a%41.example/", std::nullopt},  // libcurl decodes the escape: another host
      {"http://1.2.3/", std::nullopt},         // libcurl reads 1.2.0.3
      {"http://0x7f.1/", std::nullopt},        // libcurl reads 127.0.0.1
      {"http://a\\b/", std::nullopt},
      {"http://:80/", std::nullopt},
      {"http://h:65536/", std::nullopt},
      {"http://h:+80/", std::nullopt},
      {"http://127.0.0.1:0/api", "127.0.0.1", 0},
      {"http://h:0080/", "h", 80},
      {"http://@h/", "h"},
      {"http://h?x#y", "h"},
      {"orvane://h/x", "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = URL::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.host.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->host(), *c.host);
    EXPECT_EQ(parsed->port(), c.port);
    // Also as printed: the session hands libcurl string(), not the text it was parsed from.
    for (const std::string& text : {std::string(c.text), parsed->string()}) {
      auto curl = curlReading(text);
      ASSERT_TRUE(curl) << text;
      EXPECT_EQ(curl->host, parsed->host()) << text;
      EXPECT_EQ(curl->port, parsed->port() ? std::optional(std::to_string(*parsed->port())) : std::nullopt) << text;
    }
  }
}

TEST(URL, BuildersCannotMoveTheURLToAnotherHostOrPort) {
  const auto base = *URL::parse("https://web.example:8443/base?q=1");
  for (const char* host : {"", "evil.example@", "a/b", "a:1", "a b", "a?b", "a#b", "a%41", "1.2.3", "[::1"}) {
    SCOPED_TRACE(host);
    try {
      base.withHost(host);
      ADD_FAILURE() << "taken as a host";
    } catch (const ComponentError& e) {
      EXPECT_EQ(e.kind, ComponentError::Kind::notAHost);
    }
  }
  EXPECT_EQ(base.withHost("acme.web.example").string(), "https://acme.web.example:8443/base?q=1");
  EXPECT_EQ(base.withHost("[::1]").authority(), "[::1]:8443");

  struct PathCase {
    const char* path;
    const char* printed;
  } paths[] = {
      {"@evil.example/x", "https://web.example:8443/@evil.example/x?q=1"},
      {":1/x", "https://web.example:8443/:1/x?q=1"},
      {"", "https://web.example:8443/?q=1"},
      {"/download", "https://web.example:8443/download?q=1"},
  };
  for (const auto& c : paths) {
    SCOPED_TRACE(c.path);
    const URL moved = base.withPath(c.path);
    EXPECT_EQ(moved.string(), c.printed);
    auto reparsed = URL::parse(moved.string());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->authority(), "web.example:8443");
  }
}

TEST(URL, AnIdNeverChangesThePathLevel) {
  struct Case {
    const char* id;
    std::optional<std::string> segment;  // nullopt: refused
  } cases[] = {
      {".", std::nullopt},
      {"..", std::nullopt},
      {"...", "..."},
      {"a/../b", "a%2F..%2Fb"},
      {"%2e%2e", "%252e%252e"},
      {".a", ".a"},
  };
  const auto base = *URL::parse("https://h/api/files");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (!c.segment) {
      try {
        base.appendingPathComponent(c.id);
        ADD_FAILURE() << "appended";
      } catch (const ComponentError& e) {
        EXPECT_EQ(e.kind, ComponentError::Kind::dotSegment);
      }
      EXPECT_THROW(pathSegment(c.id), ComponentError);
      continue;
    }
    EXPECT_EQ(pathSegment(c.id), *c.segment);
    EXPECT_EQ(base.appendingPathComponent(c.id).path(), "/api/files/" + *c.segment);
  }
}

TEST(URL, OriginNeverHoldsUserInformation) {
  const auto u = *URL::parse("https://user:secret@web.example:8443/p?q");
  EXPECT_EQ(u.origin(), "https://web.example:8443");
  EXPECT_EQ(u.string(), "https://user:secret@web.example:8443/p?q");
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
  // An item with an empty name writes nothing of its own; its separator must still be written.
  for (const std::vector<QueryItem>& empties : {std::vector<QueryItem>{{"", std::nullopt}, {"a", "1"}},
                                                std::vector<QueryItem>{{"", ""}, {"", std::nullopt}, {"b", std::nullopt}}}) {
    SCOPED_TRACE(encodeQuery(empties));
    EXPECT_EQ(decodeQuery(encodeQuery(empties)), empties);
  }
  EXPECT_FALSE(URL::parse("https://h/p")->withQueryItems({}).query().has_value());
  EXPECT_FALSE(decodeQuery("a=%G1").has_value());
  EXPECT_FALSE(decodeQuery("a=%4").has_value());
}

}  // namespace
}  // namespace orvane::url
