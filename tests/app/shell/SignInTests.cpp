/*
 * Drives desktop sign-in end to end against the loopback fake service. AuthCoordinator opens the
 * authorize page through a fake browser opener, and followSignInPage fetches that page and returns
 * the redirect. The redirect URL is fed back either through OpenURLHandler's route or straight
 * into handleCallback. RecordingHost stands in for the app: each host call becomes a text event,
 * so tests can check what happened and in what order, while tokens sit in an in-memory secure
 * store and quivel choices in a JSON defaults file in a temporary directory. Log lines are
 * captured so refused callbacks can be checked by their exact messages, and a last table covers
 * how the device name is chosen.
 */
#include "app/shell/AuthCoordinator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/OpenURLHandler.h"
#include "platform/desktop/DeviceName.h"
#include "platform/keychain/SecureStore.h"
#include "platform/log/Log.h"
#include "testing/QtEventLoop.h"
#include "testing/desktop/FakeAlerts.h"
#include "testing/desktop/FakeBrowserOpener.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/app/shell/SignInPage.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::app {
namespace {

using test::spinUntil;

// Each host call is appended to events in call order. tokenStore builds a new TokenStore on every
// call, but every one of them wraps the same secure pointer, so a test can reload saved tokens
// with TokenStore(host.secure).
class RecordingHost final : public SignInHost {
 public:
  explicit RecordingHost(testing::FakeService& service, const std::filesystem::path& groupDefaults)
      : environment_(OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL())),
        group_(groupDefaults) {}

  OrvaneEnvironment environment() const override { return environment_; }
  DesktopAuthClient authClient() const override { return DesktopAuthClient(environment_, urlSession_); }
  TokenStore tokenStore() const override { return TokenStore(secure); }
  SyncedQuivelsStore syncedQuivelsStore() const override { return SyncedQuivelsStore(group_); }
  void setSignedIn(const std::string& email, const std::string& userId) override {
    events.push_back("signed in " + email + " " + userId);
  }
  bool termsNeedAcceptance() const override { return termsPending; }
  void setNeedsTermsAcceptance(bool needed) override { events.push_back(needed ? "terms gate" : "terms accepted"); }
  void startSync() override { events.push_back("start sync"); }

  std::shared_ptr<keychain::InMemorySecureStore> secure = std::make_shared<keychain::InMemorySecureStore>();
  // Read by termsNeedAcceptance; a test sets it before signing in to choose between the terms gate
  // and starting sync.
  bool termsPending = false;
  std::vector<std::string> events;

 private:
  OrvaneEnvironment environment_;
  std::shared_ptr<http::URLSession> urlSession_ = std::make_shared<http::URLSession>();
  defaults::UserDefaults group_;
};

class SignInTest : public ::testing::Test {
 protected:
  SignInTest() {
    test::qtApplication();
    service.addUser("u1", "u1@example.com");
    service.setAuthorizingUser("u1");
    // Only the second target is set: a callback URL opened through the handler goes to
    // finishFromURLRoute, and its future is dropped, so tests wait on host events instead.
    urls.setTargets({{}, [this](const QUrl& url) { (void)coordinator.finishFromURLRoute(url); }, {}});
  }

  // Signs in through the page and the URL route; the URL the browser was sent to.
  std::string browseToCallback(std::size_t attempt = 0) {
    // On a missing attempt this records a failure and returns an empty string rather than indexing
    // past the end of opened.
    EXPECT_GT(browser->opened.size(), attempt);
    return browser->opened.size() > attempt ? test::followSignInPage(browser->opened[attempt]) : std::string();
  }
  void open(const std::string& url) { urls.handleOpenURLs({QUrl(QString::fromStdString(url))}); }
  // The route finishes sign-in asynchronously, so this spins the event loop until at least this
  // many host events were recorded.
  bool settles(std::size_t events) { return spinUntil([&] { return host.events.size() >= events; }); }

  testing::FakeService service;
  test::TemporaryDirectory dir;
  RecordingHost host{service, dir.path() / "group.json"};
  std::shared_ptr<test::FakeBrowserOpener> browser = std::make_shared<test::FakeBrowserOpener>();
  AuthCoordinator coordinator{host, browser->opener(), "Ada's Laptop"};
  OpenURLHandler urls{browser->opener(), std::make_shared<test::FakeAlerts>()};
  log::ScopedCapture capture;
};

TEST_F(SignInTest, PageCallbackByURLRouteStoresTokensAdoptsOwnerAndStartsSyncOrGatesTerms) {
  for (bool termsPending : {false, true}) {
    SCOPED_TRACE(termsPending ? "terms pending" : "terms accepted");
    host.events.clear();
    host.termsPending = termsPending;
    browser->opened.clear();
    // Seeds the group file as if another user had chosen quivels and owned them, so the test can
    // check that signing in as u1 drops that choice.
    SyncedQuivelsStore(defaults::UserDefaults(dir.path() / "group.json")).setCheckedIds({"other-users-quivel"});
    defaults::UserDefaults(dir.path() / "group.json").set("syncedQuivelsOwnerUserId", "someone-else");

    coordinator.signIn();
    ASSERT_TRUE(coordinator.hasSession());
    ASSERT_EQ(browser->opened.size(), 1u);
    const std::string page = browser->opened[0];
    EXPECT_TRUE(page.starts_with(service.origin() + "/desktop/authorize/?challenge=")) << page;
    // The device name is percent-encoded in the query: the apostrophe becomes %27 and the space
    // %20.
    EXPECT_NE(page.find("&device=Ada%27s%20Laptop"), std::string::npos) << page;

    open(browseToCallback());
    EXPECT_FALSE(coordinator.hasSession()) << "the route ends the browser session";
    ASSERT_TRUE(settles(2));
    // Sign-in is reported first; the second event is the terms gate or starting sync, depending on
    // termsPending.
    EXPECT_EQ(host.events, (std::vector<std::string>{"signed in u1@example.com u1", termsPending ? "terms gate" : "start sync"}));
    auto tokens = TokenStore(host.secure).load();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(service.userForAccessToken(tokens->accessToken), "u1");
    const SyncedQuivelsStore chosen(defaults::UserDefaults(dir.path() / "group.json"));
    EXPECT_EQ(chosen.checkedIds(), std::nullopt) << "another user's choice is dropped";
    EXPECT_EQ(chosen.defaults().string("syncedQuivelsOwnerUserId").value, "u1");
  }
}

TEST_F(SignInTest, CallbacksThatDoNotFinishTheAttempt) {
  const std::string mismatch = "orvane auth: state mismatch or missing code \u2014 aborting";
  const std::string none = "orvane auth: callback received with no pending sign-in \u2014 ignoring";

  // Opened before any sign-in starts, this only logs the single 'no pending sign-in' line.
  open("orvane-desktop://auth/callback?state=x&code=y");
  coordinator.signIn();
  coordinator.signIn();  // a second attempt: only its state counts now
  const std::string first = browseToCallback(0);
  const std::string second = browseToCallback(1);
  const std::string state = *coordinator.pendingState();
  struct Case {
    const char* name;
    std::string url;
  };
  // Each case is refused with the mismatch line and leaves the attempt open; the state compare is
  // case-sensitive, and a code key with no value counts as missing.
  const Case refused[] = {
      {"the first attempt's callback", first},
      {"no code item", "orvane-desktop://auth/callback?state=" + state},
      {"a code item without a value", "orvane-desktop://auth/callback?state=" + state + "&code"},
      {"no state", "orvane-desktop://auth/callback?code=abc"},
      {"state differs in case", "orvane-desktop://auth/callback?state=" + QString::fromStdString(state).toLower().toStdString() + "&code=abc"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    (void)coordinator.handleCallback(QUrl(QString::fromStdString(c.url)));
    EXPECT_EQ(coordinator.pendingState(), state) << "the attempt stays open";
  }
  std::vector<std::string> expectedLog{none};
  // One 'no pending' line from the early open, then one mismatch line per refused case, in that
  // order.
  expectedLog.insert(expectedLog.end(), std::size(refused), mismatch);
  EXPECT_EQ(capture.sink().messages(), expectedLog);
  EXPECT_TRUE(host.events.empty());

  open(second);
  ASSERT_TRUE(settles(2));
  EXPECT_EQ(host.events.front(), "signed in u1@example.com u1");
  // The refused callbacks never reached the exchange endpoint; only the accepted one did.
  EXPECT_TRUE(service.requests("POST", "auth/desktop/exchange").size() == 1) << "the code is exchanged once";
}

TEST_F(SignInTest, AFailedExchangeEndsTheAttemptSignedOut) {
  coordinator.signIn();
  const std::string callback = browseToCallback();
  // Scripted after the page was followed, so the page and redirect still work and only the
  // exchange fails.
  service.scriptError("POST", "auth/desktop/exchange", 500);
  auto done = coordinator.handleCallback(QUrl(QString::fromStdString(callback)));
  ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
  EXPECT_TRUE(host.events.empty());
  EXPECT_FALSE(TokenStore(host.secure).load());
  // A failed exchange consumes the pending state, so replaying the same callback afterwards counts
  // as having no sign-in in progress.
  EXPECT_FALSE(coordinator.pendingState()) << "the pending values are spent";
  const auto lines = capture.sink().messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("orvane auth: exchange failed: ")) << lines[0];

  (void)coordinator.handleCallback(QUrl(QString::fromStdString(callback)));
  EXPECT_EQ(capture.sink().messages().back(), "orvane auth: callback received with no pending sign-in \u2014 ignoring");
}

TEST(DeviceName, PrettyNameElseHostNameElseLinux) {
  struct Case {
    const char* name;
    std::string machineInfo;
    std::string hostName;
    std::string device;
  };
  // The pretty name comes from PRETTY_HOSTNAME, with double or single quotes stripped and
  // backslash escapes undone; an empty or missing value falls back to the host name, and with
  // neither the result is "Linux".
  const Case cases[] = {
      {"quoted pretty name", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's \\\"Laptop\\\"\"\n", "ada-lt", "Ada's \"Laptop\""},
      {"single quotes", "PRETTY_HOSTNAME='Work PC'", "ws1", "Work PC"},
      {"bare", "PRETTY_HOSTNAME=Box", "b", "Box"},
      {"empty pretty name", "PRETTY_HOSTNAME=\n", "ada-lt", "ada-lt"},
      {"no machine-info", "", "ada-lt", "ada-lt"},
      {"nothing at all", "", "", "Linux"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(desktop::deviceName(desktop::prettyHostname(c.machineInfo), c.hostName), c.device);
  }
}

}  // namespace
}  // namespace orvane::app
