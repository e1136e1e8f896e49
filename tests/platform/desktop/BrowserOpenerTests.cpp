/*
 * These tests check that BrowserOpener hands a URL to its injected launcher only when it is an
 * http or https address with a host. Every refusal, and every launcher failure, is logged as
 * exactly one line.
 */
#include "platform/desktop/BrowserOpener.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/log/Log.h"

namespace orvane::desktop {
namespace {

TEST(BrowserOpener, OpensOnlyWebPagesAndLogsARefusalWithoutTheURL) {
  struct Case {
    const char* url;
    bool opens;
  };
  // The scheme check ignores case, as "HTTP" shows. Other schemes, an https URL with no host, and
  // an empty URL are all refused without calling the launcher.
  const Case cases[] = {
      {"https://web.example/app?x=1", true},
      {"HTTP://web.example/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"orvane-desktop://auth/callback?code=secret", false},
      {"https:///no-host", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    log::ScopedCapture capture;
    std::vector<QUrl> launched;
    BrowserOpener opener([&](const QUrl& url) {
      launched.push_back(url);
      return true;
    });
    EXPECT_EQ(opener.open(QUrl(QString::fromLatin1(c.url))), c.opens);
    EXPECT_EQ(launched.size(), c.opens ? 1u : 0u);
    const auto lines = capture.sink().messages();
    EXPECT_EQ(lines.size(), c.opens ? 0u : 1u);
    // The refusal line must not contain the URL's query text.
    for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

TEST(BrowserOpener, ALauncherThatFailsIsReported) {
  log::ScopedCapture capture;
  BrowserOpener opener([](const QUrl&) { return false; });
  EXPECT_FALSE(opener.open(QUrl("https://web.example/")));
  EXPECT_EQ(capture.sink().messages().size(), 1u);
}

}  // namespace
}  // namespace orvane::desktop
