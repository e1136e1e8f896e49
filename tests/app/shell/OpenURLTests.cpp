/*
 * These tests cover the open-URL handler. It sends orvane-desktop routes to the targets given by
 * setTargets, and turns local placeholder files into a browser open, an alert or a log line. run()
 * builds a handler with fakes for one case, prepares the file, handles one URL and folds every
 * effect into one string, expecting at most one. The other tests check that URLs handled before
 * setTargets are dropped, and that a placeholder's read and page lookup never block the main loop.
 */
#include "app/shell/OpenURLHandler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QPromise>
#include <QThread>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "testing/MainLoopWatchdog.h"
#include "testing/QtEventLoop.h"
#include "testing/desktop/FakeAlerts.h"
#include "testing/desktop/FakeBrowserOpener.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::app {
namespace {

// What one opened URL led to, in one line: "staged", "sign-in <url>", "open <url>",
// "alert <informative>", "log <line>", or "" for nothing at all.
struct Effects {
  test::FakeBrowserOpener browser;
  test::FakeAlerts alerts;
  // Entries pushed by the staged and sign-in targets, in call order.
  std::vector<std::string> targets;
};

struct Case {
  const char* name;
  std::string url;                    // a URL, or "" to open `file`
  std::string file;                   // file name in the scratch folder
  std::optional<std::string> content; // written when set; "<fifo>", "<dir>" and "<big>" make others
  // The single expected effect, in the one-line form above.
  std::string effect;
};

class OpenURLTest : public ::testing::Test {
 protected:
  OpenURLTest() { test::qtApplication(); }

  std::string run(const Case& c) {
    Effects effects;
    // A no-op deleter lets the handler share the alerts that effects owns. effects is declared
    // first, so it outlives the handler.
    auto alerts = std::shared_ptr<desktop::Alerts>(&effects.alerts, [](auto*) {});
    OpenURLHandler handler(effects.browser.opener(), alerts);
    handler.setTargets({
        [&] { effects.targets.push_back("staged"); },
        [&](const QUrl& url) { effects.targets.push_back("sign-in " + url.toString().toStdString()); },
        [](const std::string& fileId, const std::string& quivelId) {
          std::optional<std::string> page;
          if (quivelId == "q-mirrored") page = "https://team.orvane.test/ws?file=" + fileId;
          return QtFuture::makeReadyFuture(page);
        },
    });
    QUrl url(QString::fromStdString(c.url));
    // An empty url means the case opens a file in the scratch folder; a nullopt content leaves the
    // file missing.
    if (c.url.empty()) {
      const auto path = dir.path() / c.file;
      if (c.content == "<fifo>") {
        ::mkfifo(path.c_str(), 0600);
      } else if (c.content == "<dir>") {
        std::filesystem::create_directory(path);
      } else if (c.content == "<big>") {
        // Valid JSON followed by maxPlaceholderBytes spaces, so the file is over the size limit by
        // the JSON's length.
        std::ofstream(path) << R"({"type":"link","externalUrl":"https://x.test/"})" << std::string(maxPlaceholderBytes, ' ');
      } else if (c.content) {
        std::ofstream(path) << *c.content;
      }
      url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    // Captures log lines written while the URL is handled.
    log::ScopedCapture capture;
    const QFuture<void> handled = handler.handleOpenURLs({url});
    EXPECT_TRUE(test::spinUntil([&] { return handled.isFinished(); }));

    std::vector<std::string> all = effects.targets;
    for (const auto& u : effects.browser.opened) all.push_back("open " + u);
    // Every alert must carry this message; only its informative text goes into the effect.
    for (const auto& [message, informative] : effects.alerts.shown) {
      EXPECT_EQ(message, "Can't open this link");
      all.push_back("alert " + informative);
    }
    for (const auto& line : capture.sink().messages()) all.push_back("log " + line);
    // One URL must lead to at most one effect.
    EXPECT_LE(all.size(), 1u);
    return all.empty() ? "" : all.front();
  }

  test::TemporaryDirectory dir;
};

TEST_F(OpenURLTest, RoutesAndPlaceholderFiles) {
  // Each link case appends its address and the closing characters to this prefix.
  const std::string link = R"({"type":"link","externalUrl":")";
  // The file extension decides whether a file is a placeholder (.txt is ignored); the payload
  // decides what happens, so a link payload in .ocanvas still opens. Schemes are lower-cased
  // before opening. A non-web link raises an alert, a canvas without a web url is logged, and
  // anything unreadable (bad JSON, an array, missing, FIFO, folder, oversized) is logged as
  // unreadable.
  const Case cases[] = {
      {"staged wake-up", "orvane-desktop://transfer-staged", "", {}, "staged"},
      {"staged wake-up with a path", "orvane-desktop://transfer-staged/x", "", {}, "staged"},
      {"sign-in callback", "orvane-desktop://auth/callback?state=s&code=c", "", {},
       "sign-in orvane-desktop://auth/callback?state=s&code=c"},
      {"auth, other path", "orvane-desktop://auth/other?code=c", "", {}, ""},
      {"auth, no path", "orvane-desktop://auth?code=c", "", {}, ""},
      {"other host", "orvane-desktop://settings", "", {}, ""},
      {"no host", "orvane-desktop:callback", "", {}, ""},
      {"web URL", "https://orvane.test/", "", {}, ""},

      {"link", "", "a.olink", link + R"(https://example.test/a"})", "open https://example.test/a"},
      {"link, extension in capitals", "", "b.OLINK", link + R"(http://example.test/b"})", "open http://example.test/b"},
      {"link, scheme in capitals", "", "c.olink", link + R"(HTTPS://example.test/c"})", "open https://example.test/c"},
      {"link, ftp", "", "d.olink", link + R"(ftp://example.test/d"})",
       "alert d.olink doesn't point to a web (http or https) address."},
      {"link, mail", "", "e.olink", link + R"(mailto:someone@example.test"})",
       "alert e.olink doesn't point to a web (http or https) address."},
      {"link, address not a string", "", "f.olink", R"({"type":"link","externalUrl":7})",
       "alert f.olink doesn't point to a web (http or https) address."},
      {"canvas extension, link payload", "", "g.ocanvas", link + R"(https://example.test/g"})",
       "open https://example.test/g"},
      {"canvas, quivel mirrored", "", "h.ocanvas",
       R"({"type":"canvas","fileId":"f1","quivelId":"q-mirrored","url":"https://fallback.test/"})",
       "open https://team.orvane.test/ws?file=f1"},
      {"canvas, quivel not mirrored: its url", "", "i.ocanvas",
       R"({"type":"canvas","fileId":"f1","quivelId":"q-other","url":"https://fallback.test/i"})",
       "open https://fallback.test/i"},
      {"canvas, no type, ids not strings: its url", "", "j.ocanvas",
       R"({"fileId":1,"quivelId":"q-mirrored","url":"https://fallback.test/j"})", "open https://fallback.test/j"},
      {"canvas, url not a web address", "", "k.ocanvas", R"({"type":"canvas","url":"file:///etc/passwd"})",
       "log orvane placeholder: no routing URL in k.ocanvas"},
      {"canvas, url with a capital scheme", "", "l.ocanvas", R"({"url":"Http://fallback.test/l"})",
       "open http://fallback.test/l"},
      {"canvas, nothing to route by", "", "m.ocanvas", R"({"type":"canvas"})",
       "log orvane placeholder: no routing URL in m.ocanvas"},
      {"invalid JSON", "", "n.olink", "{not json", "log orvane placeholder: unreadable payload in n.olink"},
      {"array at the top", "", "o.ocanvas", R"(["https://x.test/"])",
       "log orvane placeholder: unreadable payload in o.ocanvas"},
      {"missing file", "", "p.olink", std::nullopt, "log orvane placeholder: unreadable payload in p.olink"},
      {"a FIFO does not hang", "", "q.olink", "<fifo>", "log orvane placeholder: unreadable payload in q.olink"},
      {"a folder", "", "r.ocanvas", "<dir>", "log orvane placeholder: unreadable payload in r.ocanvas"},
      {"over 1 MiB", "", "s.olink", "<big>", "log orvane placeholder: unreadable payload in s.olink"},
      {"plain text file", "", "t.txt", link + R"(https://example.test/t"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c), c.effect);
  }
}

TEST_F(OpenURLTest, URLsAreHandledInOrderAndEarlyOnesAreDroppedWithoutTargets) {
  test::FakeBrowserOpener browser;
  OpenURLHandler handler(browser.opener(),
                         std::make_shared<test::FakeAlerts>());
  // No targets are set yet; these two URLs are dropped, and seen holds only the second call's
  // entries.
  handler.handleOpenURLs({QUrl("orvane-desktop://transfer-staged"), QUrl("orvane-desktop://auth/callback?code=c")});

  std::vector<std::string> seen;
  // The lookup target is left empty; neither URL below needs it.
  handler.setTargets({[&] { seen.push_back("staged"); }, [&](const QUrl&) { seen.push_back("sign-in"); }, {}});
  handler.handleOpenURLs({QUrl("orvane-desktop://auth/callback?code=c"), QUrl("orvane-desktop://transfer-staged")});
  // The order follows the second call's URL order.
  EXPECT_EQ(seen, (std::vector<std::string>{"sign-in", "staged"}));
}

// The file is read through the mount and the page looked up in the mirror: the main thread waits
// on neither, and the effect comes once both answered.
TEST_F(OpenURLTest, APlaceholderIsReadAndLookedUpWithoutStallingTheMainThread) {
  test::FakeBrowserOpener browser;
  std::promise<void> readMayEnd;
  std::shared_future<void> readEnds = readMayEnd.get_future().share();
  std::atomic<bool> readOnMainThread{false};
  // The third argument replaces the placeholder reader. It records whether it ran on the main
  // thread, then blocks until released, and asks for the page of f1 in q1 with no fallback.
  OpenURLHandler handler(browser.opener(), std::make_shared<test::FakeAlerts>(),
                         [&, readEnds](const std::filesystem::path&) -> PlaceholderRead {
                           readOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                           readEnds.wait();  // a mount that takes its time
                           return CanvasPageWanted{"f1", "q1", NotAPlaceholder{}};
                         });
  // Started but never finished until later, so the lookup future stays pending.
  QPromise<std::optional<std::string>> lookup;
  lookup.start();
  handler.setTargets({{}, {}, [&](const std::string&, const std::string&) { return lookup.future(); }});

  test::MainLoopWatchdog watchdog;
  const QFuture<void> handled = handler.handleOpenURLs({QUrl::fromLocalFile("/mount/Team/Plan.ocanvas")});
  // Spins 200 ms while the read is blocked; a main thread waiting on it would show up as a stall.
  test::spinUntil([] { return false; }, 200);
  readMayEnd.set_value();
  test::spinUntil([] { return false; }, 200);
  EXPECT_FALSE(handled.isFinished()) << "the lookup has not answered";
  lookup.addResult(std::optional<std::string>("https://team.orvane.test/ws?file=f1"));
  lookup.finish();
  ASSERT_TRUE(test::spinUntil([&] { return handled.isFinished(); }));
  EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://team.orvane.test/ws?file=f1"}));
  EXPECT_FALSE(readOnMainThread);
  EXPECT_LT(watchdog.worstStall(), test::stallLimit);
}

}  // namespace
}  // namespace orvane::app
