/*
 * Tests build deep links by putting a username in front of the web origin's host as a subdomain,
 * then adding a workspace path and a folder or file query. Each builder returns an optional URL.
 * text turns absence into "(none)", so one comparison covers both outcomes.
 */
#include "kit/client/CanvasDeepLink.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace CanvasDeepLink;

std::string text(const std::optional<url::URL>& u) { return u ? u->string() : "(none)"; }

TEST(CanvasDeepLink, BuildsAddressesOnTheQuivelsOwnHost) {
  const auto web = *url::URL::parse("https://web.example");
  EXPECT_EQ(text(subdomainHost(web, "acme")), "https://acme.web.example");
  EXPECT_EQ(text(workspaceURL(web, "acme", "w1")), "https://acme.web.example/w1");
  EXPECT_EQ(text(folderURL(web, "acme", "w1", "d4")), "https://acme.web.example/w1?folder=d4");
  EXPECT_EQ(text(memberURL(web, "acme", "w1", "f9")), "https://acme.web.example/w1?file=f9");

  // With a port, path, query and fragment in the origin, subdomainHost keeps all of them.
  // workspaceURL replaces the path with the percent-encoded workspace but keeps the query and
  // fragment. memberURL replaces the query with file= and keeps the fragment.
  const auto withPort = *url::URL::parse("http://web.example:8080/base?lang=en#top");
  EXPECT_EQ(text(subdomainHost(withPort, "acme")), "http://acme.web.example:8080/base?lang=en#top");
  EXPECT_EQ(text(workspaceURL(withPort, "acme", "w 1")), "http://acme.web.example:8080/w%201?lang=en#top");
  EXPECT_EQ(text(memberURL(withPort, "acme", "w1", "f&9")), "http://acme.web.example:8080/w1?file=f%269#top");
}

// An empty workspace, a dot segment such as "." or "..", or an empty folder or file id gives no
// address at all.
TEST(CanvasDeepLink, MissingPartsGiveNoAddress) {
  const auto web = *url::URL::parse("https://web.example");
  EXPECT_EQ(text(workspaceURL(web, "acme", "")), "(none)");
  EXPECT_EQ(text(workspaceURL(web, "acme", "..")), "(none)");
  EXPECT_EQ(text(folderURL(web, "acme", ".", "d4")), "(none)");
  EXPECT_EQ(text(folderURL(web, "acme", "", "d4")), "(none)");
  EXPECT_EQ(text(folderURL(web, "acme", "w1", "")), "(none)");
  EXPECT_EQ(text(memberURL(web, "acme", "w1", "")), "(none)");
}

// A host that is an IPv4 literal or a bracketed IPv6 literal yields no address, and none of the
// builders throw. Names such as localhost, or web1.example with digits in a label, still take a
// subdomain.
TEST(CanvasDeepLink, AnIPLiteralHostHasNoSubdomainsAndThrowsNothing) {
  const char* origins[] = {"https://[::1]:8443",        "http://[fe80::1]/base", "https://[2001:db8::7]",
                           "http://127.0.0.1:47615",    "https://192.0.2.10/base", "http://10.0.0.1",
                           "https://[::ffff:127.0.0.1]"};
  for (const char* origin : origins) {
    SCOPED_TRACE(origin);
    const auto web = *url::URL::parse(origin);
    std::optional<url::URL> host;
    EXPECT_NO_THROW(host = subdomainHost(web, "acme"));
    EXPECT_EQ(text(host), "(none)");
    EXPECT_EQ(text(memberURL(web, "acme", "w1", "f1")), "(none)");
  }
  EXPECT_EQ(text(subdomainHost(*url::URL::parse("http://localhost:8443"), "acme")), "http://acme.localhost:8443");
  EXPECT_EQ(text(subdomainHost(*url::URL::parse("https://web1.example"), "acme")), "https://acme.web1.example");
}

// A valid username has 1 to 63 ASCII letters, digits or hyphens, with no hyphen at either end.
// Anything that would add a dot, path, query, fragment or userinfo to the host is refused, as are
// non-ASCII bytes.
TEST(CanvasDeepLink, UsernameMustBeADNSLabel) {
  const auto web = *url::URL::parse("https://web.example");
  struct Case {
    std::string username;
    bool valid;
  } cases[] = {
      {"acme", true},
      {"Acme-2", true},
      {std::string(63, 'a'), true},
      {"", false},
      {std::string(64, 'a'), false},
      {"-acme", false},
      {"acme-", false},
      {"evil.example/x?", false},
      {"evil.example#", false},
      {"user@evil", false},
      {"a.b", false},
      {"caf\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username);
    // memberURL applies the same username rule as subdomainHost.
    EXPECT_EQ(subdomainHost(web, c.username).has_value(), c.valid);
    EXPECT_EQ(memberURL(web, c.username, "w1", "f1").has_value(), c.valid);
  }
}

}  // namespace
}  // namespace orvane
