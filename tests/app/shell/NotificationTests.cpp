/*
 * These tests run the conflict notifier and the notification center against a fake notification
 * server on a private bus. They check what gets posted, when a conflict is marked notified, and
 * how clicks come back. The fixture seeds a database with domain q1 and a few mirrored items. It
 * routes every response from the center through handleNotificationResponse into a fake browser and
 * clipboard, and records each one. Posts return futures that finish on the Qt event loop, so tests
 * spin the loop instead of blocking. The last test checks handleNotificationResponse on its own,
 * case by case, with no bus.
 */
#include "app/shell/ConflictNotifier.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QFutureWatcher>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/NotificationResponses.h"
#include "app/shell/NotificationTexts.h"
#include "kit/sync/SyncDatabase.h"
#include "testing/MainLoopWatchdog.h"
#include "testing/QtEventLoop.h"
#include "testing/desktop/FakeBrowserOpener.h"
#include "testing/desktop/FakeClipboard.h"
#include "testing/desktop/FakeNotificationServer.h"
#include "testing/desktop/PrivateBus.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::app {
namespace {

using test::spinUntil;

// Builds a conflict in domain "q1", the only domain the fixture creates.
ConflictRecord conflict(std::string id, std::string itemId, std::string kind, std::string createdAt) {
  ConflictRecord c;
  c.id = std::move(id);
  c.domainId = "q1";
  c.itemId = std::move(itemId);
  c.kind = std::move(kind);
  c.createdAt = std::move(createdAt);
  return c;
}

class NotificationTest : public ::testing::Test {
 protected:
  NotificationTest() {
    test::qtApplication();
    // fixture.open() hands back a unique pointer; it is released into a shared_ptr so the same
    // database can be passed to every ConflictNotifier a test builds.
    db = std::shared_ptr<SyncDatabase>(fixture.open().release());
    db->upsertDomain("q1", "team", "Team");
    auto renamed = test::makeItem("f1", "q1", "ws1", "file", "Plan.txt");
    // f1's finder name differs from its name, and the expected race title uses "Plan (1).txt", so
    // titles come from the finder name.
    renamed.finderName = "Plan (1).txt";
    // f4's parent "gone-folder" is not a mirrored item: its conflict is still posted, but clicking
    // it opens nothing. No f3 is stored, so a conflict on f3 has no item at all.
    test::putItems(*db, {test::makeItem("ws1", "q1", std::nullopt, "workspace"), renamed,
                         test::makeItem("f2", "q1", "ws1", "file", "Notes.md"),
                         test::makeItem("f4", "q1", "gone-folder", "file", "Lost.txt")});
    // Each response is recorded before it is acted on, so tests can count clicks even when the
    // action opens or copies nothing.
    center->setResponseHandler([this](const desktop::NotificationResponse& r) {
      responses.push_back(r);
      handleNotificationResponse(r, browser.opener(), clipboard);
    });
  }

  // Returns nullopt while the conflict is still listed among q1's unnotified conflicts, and "set"
  // otherwise. The stored time is never read, so the result works only as a yes/no; an id that was
  // never recorded also reads as "set".
  std::optional<std::string> notifiedAt(const std::string& conflictId) {
    for (const auto& c : db->unnotifiedConflicts("q1"))
      if (c.id == conflictId) return std::nullopt;
    return "set";
  }

  // An ASSERT inside a helper returns only from the helper, so a timeout here marks the test
  // failed but the caller keeps running.
  void wait(QFuture<void> future) {
    ASSERT_TRUE(spinUntil([&] { return future.isFinished(); }));
  }

  test::DatabaseFixture fixture;
  std::shared_ptr<SyncDatabase> db;
  test::PrivateBus bus;
  // Members are initialized in declaration order, so the bus exists before this connection, and
  // the connection exists before the center built on it.
  QDBusConnection appConnection = bus.connect();
  std::shared_ptr<desktop::NotificationCenter> center = desktop::NotificationCenter::onBus(appConnection);
  test::FakeBrowserOpener browser;
  test::FakeClipboard clipboard;
  std::vector<desktop::NotificationResponse> responses;
  url::URL web = *url::URL::parse("https://orvane.test");
};

TEST_F(NotificationTest, ConflictsArePostedByKindWithTheirLinkAndMarked) {
  test::FakeNotificationServer server(bus.connect());
  db->recordConflict(conflict("c-race", "f1", "version_race", "2026-01-01T00:00:01Z"), false);
  db->recordConflict(conflict("c-restored", "f2", "restored_while_edited", "2026-01-01T00:00:02Z"), false);
  db->recordConflict(conflict("c-missing", "f3", "version_race", "2026-01-01T00:00:03Z"), false);
  db->recordConflict(conflict("c-nolink", "f4", "version_race", "2026-01-01T00:00:04Z"), false);
  ConflictNotifier notifier(db, web, center);

  wait(notifier.notifyConflicts("q1"));

  struct Expected {
    const char* conflictId;
    std::string title;
    std::string body;
    std::vector<std::string> opened;  // by a click
  };
  // Both version_race conflicts share this body.
  const std::string raceBody = "Your version is saved in the file's history. Click to review in Orvane.";
  // Entries follow the conflicts' createdAt order. c-missing is absent because its item f3 is not
  // mirrored, so exactly three notifications are expected.
  const Expected expected[] = {
      {"c-race", "\"Plan (1).txt\" was edited here and in the web", raceBody, {"https://team.orvane.test/ws1?file=f1"}},
      {"c-restored", "Restored \"Notes.md\"", "It was in the Orvane trash, but you had local edits.",
       {"https://team.orvane.test/ws1?file=f2"}},
      {"c-nolink", "\"Lost.txt\" was edited here and in the web", raceBody, {}},
  };
  ASSERT_EQ(server.shown.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].conflictId);
    const auto& shown = server.shown[i];
    EXPECT_EQ(shown.summary, expected[i].title);
    EXPECT_EQ(shown.body, expected[i].body);
    // A conflict carries only the "default" action with an empty label, which is the click on the
    // notification itself.
    EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", ""}));
    EXPECT_TRUE(notifiedAt(expected[i].conflictId));
    // Cleared for each case so that only this click's opens are compared.
    browser.opened.clear();
    server.click(shown.id, "default");
    // Each click adds one response, so after the click at index i there are i + 1.
    ASSERT_TRUE(spinUntil([&] { return responses.size() == i + 1; }));
    EXPECT_EQ(responses.back().identifier, expected[i].conflictId);
    EXPECT_EQ(browser.opened, expected[i].opened);
  }
  EXPECT_FALSE(notifiedAt("c-missing")) << "an item missing from the mirror stays unnotified";

  // The three posted conflicts are now marked, and c-missing is skipped again, so this second run
  // shows nothing new.
  wait(notifier.notifyConflicts("q1"));
  EXPECT_EQ(server.shown.size(), std::size(expected)) << "posted once";
}

TEST_F(NotificationTest, WithoutANotificationServerNothingIsPostedAndConflictsWait) {
  db->recordConflict(conflict("c1", "f1", "version_race", "2026-01-01T00:00:01Z"), false);
  ConflictNotifier notifier(db, web, center);
  wait(notifier.notifyConflicts("q1"));
  // With no server on the bus the post fails, and the conflict stays unnotified so a later run can
  // retry it.
  EXPECT_FALSE(notifiedAt("c1"));

  test::FakeNotificationServer server(bus.connect());
  // The center learns of the server from the bus, without waiting on it.
  ASSERT_TRUE(spinUntil([&] { return center->isAvailable(); }));
  // Makes the fake server reject posts.
  server.refuse = true;
  wait(notifier.notifyConflicts("q1"));
  EXPECT_FALSE(notifiedAt("c1")) << "a refused post stays unnotified";

  server.refuse = false;
  wait(notifier.notifyConflicts("q1"));
  EXPECT_TRUE(notifiedAt("c1"));
  // One notification only: the refused attempt showed nothing.
  EXPECT_EQ(server.shown.size(), 1u);
}

// A bus that hangs (here: its daemon stopped) never stalls the main thread: whether the server
// is there is known from before, and a post waits without blocking.
TEST_F(NotificationTest, AHungBusNeverStallsTheMainThread) {
  test::FakeNotificationServer server(bus.connect());
  ConflictNotifier notifier(db, web, center);
  ASSERT_TRUE(spinUntil([&] { return center->isAvailable(); }));
  notifier.notifyTransferFailed("warm-up");  // learns the server's capabilities
  // Waiting for the warm-up to be shown ensures the capability exchange has ended before the bus
  // is paused.
  ASSERT_TRUE(spinUntil([&] { return server.shown.size() == 1; }));

  db->recordConflict(conflict("c1", "f1", "version_race", "2026-01-01T00:00:01Z"), false);
  // From here every call on the bus hangs until resume.
  bus.pause();
  test::MainLoopWatchdog watchdog;
  auto posted = notifier.notifyConflicts("q1");
  notifier.notifyTransferFailed("while the bus hangs");
  // Keeps the main loop turning for 300 ms while bus calls hang; the predicate is never true, so
  // this always runs the full time.
  spinUntil([] { return false; }, 300);
  EXPECT_LT(watchdog.worstStall(), test::stallLimit);
  bus.resume();
  wait(posted);
  EXPECT_TRUE(notifiedAt("c1")) << "posted once the bus went on";
}

// A click counts only from the connection that owns the server's name: another program on the bus
// cannot act on our notifications.
TEST_F(NotificationTest, AClickFromAnotherConnectionIsIgnored) {
  test::FakeNotificationServer server(bus.connect());
  ConflictNotifier notifier(db, web, center);
  ASSERT_TRUE(spinUntil([&] { return center->isAvailable(); }));
  db->recordConflict(conflict("c1", "f1", "version_race", "2026-01-01T00:00:01Z"), false);
  wait(notifier.notifyConflicts("q1"));
  ASSERT_EQ(server.shown.size(), 1u);

  // A second connection on the same bus that does not own the notification server's name.
  QDBusConnection impostor = bus.connect();
  // Same path, interface, member and arguments as a genuine ActionInvoked, so only the sender
  // tells it apart.
  QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                   "org.freedesktop.Notifications", "ActionInvoked");
  forged << server.shown[0].id << QString("default");
  impostor.send(forged);
  // Gives a forged click 100 ms to arrive, had it been accepted.
  spinUntil([] { return false; }, 100);
  EXPECT_TRUE(responses.empty()) << "a forged click was taken";
  // A genuine click afterwards shows that the handler was listening the whole time.
  server.click(server.shown[0].id, "default");
  ASSERT_TRUE(spinUntil([&] { return responses.size() == 1; }));
  EXPECT_EQ(responses[0].identifier, "c1");
}

// The click is handled from the userInfo alone, after the notifier that posted it is gone.
TEST_F(NotificationTest, TransferReadyActionsWorkAfterTheirNotifierIsGone) {
  test::FakeNotificationServer server(bus.connect());
  {
    // The notifier is destroyed at the end of this block, possibly before either notification is
    // shown.
    ConflictNotifier notifier(db, web, center);
    notifier.notifyTransferReady(*url::URL::parse("https://t.orvane.test/s/abc"),
                                 *url::URL::parse("https://orvane.test/transfers/abc"));
    notifier.notifyTransferFailed("The upload stopped <early> & failed");
  }
  ASSERT_TRUE(spinUntil([&] { return server.shown.size() == 2; }));
  EXPECT_EQ(server.shown[0].summary, "Transfer link ready");
  EXPECT_EQ(server.shown[0].actions,
            (std::vector<std::string>{"default", "", "app.orvane.transfer.open-link", "Open link",
                                      "app.orvane.transfer.copy-again", "Copy again", "app.orvane.transfer.manage",
                                      "Manage"}));
  EXPECT_EQ(server.shown[1].summary, "Transfer didn't finish");
  EXPECT_EQ(server.shown[1].body, "The upload stopped &lt;early&gt; &amp; failed") << "the server reads markup";
  // A failure notification offers no actions.
  EXPECT_TRUE(server.shown[1].actions.empty());

  // Copy-again only fills the clipboard; the browser stays untouched.
  server.click(server.shown[0].id, "app.orvane.transfer.copy-again");
  ASSERT_TRUE(spinUntil([&] { return clipboard.text.has_value(); }));
  EXPECT_EQ(*clipboard.text, "https://t.orvane.test/s/abc");
  EXPECT_TRUE(browser.opened.empty());
  server.click(server.shown[0].id, "default");
  ASSERT_TRUE(spinUntil([&] { return browser.opened.size() == 1; }));
  EXPECT_EQ(browser.opened[0], "https://t.orvane.test/s/abc");

  // Once closed, the notification no longer answers clicks.
  server.close(server.shown[0].id);
  server.click(server.shown[0].id, "default");
  server.click(999, "default");  // another program's
  server.click(server.shown[1].id, "default");  // signals arrive in order: this one comes last
  // The three expected responses are copy-again and the click on shown[0], then the click on
  // shown[1]. Because signals arrive in order, once three have arrived any extra response from the
  // closed or foreign click would have come already.
  ASSERT_TRUE(spinUntil([&] { return responses.size() >= 3; }));
  EXPECT_EQ(responses.size(), 3u) << "closed and foreign notifications answer nothing";
  EXPECT_EQ(responses.back().action, "default");
  // The last response belongs to the failure notification, not the transfer one.
  EXPECT_NE(responses.back().identifier, responses.front().identifier);
}

TEST_F(NotificationTest, PostingAnIdentifierAgainReplacesItsNotification) {
  // This server advertises only "body", not markup, so text must be sent unescaped.
  test::FakeNotificationServer server(bus.connect(), {"body"});
  std::vector<bool> answers;
  for (const char* body : {"first <b>", "second <b>"}) {
    // The callback reports whether the server accepted the post. Both posts use the same
    // identifier, so the second should replace the first.
    center->post({"same-id", "t", body, {}, {}}, [&](bool ok) { answers.push_back(ok); });
    const std::size_t before = answers.size();
    ASSERT_TRUE(spinUntil([&] { return answers.size() == before + 1; }));
  }
  ASSERT_EQ(server.shown.size(), 2u);
  // The second post names the first notification's id as the one it replaces.
  EXPECT_EQ(server.shown[1].replaces, server.shown[0].id);
  EXPECT_EQ(server.shown[1].body, "second <b>") << "no markup: the text goes as it is";
}

TEST(NotificationResponse, ActionsByUserInfo) {
  struct Case {
    const char* name;
    std::string action;
    desktop::NotificationUserInfo userInfo;
    std::vector<std::string> opened;
    std::optional<std::string> copied;
  };
  // manageURL has an upper-case scheme and must still count as a web address.
  const desktop::NotificationUserInfo transfer{{"shareURL", "https://s.test/x"}, {"manageURL", "HTTPS://m.test/x"}};
  const desktop::NotificationUserInfo unsafe{{"shareURL", "file:///etc/passwd"}, {"manageURL", "javascript:alert(1)"}};
  // Rules shown by these cases. A "url" key makes any action open that link and ignores the
  // Transfer keys, and a non-web url does nothing. For Transfer, "default" and open-link open
  // shareURL and manage opens manageURL, each only when it is http(s). Copy-again copies shareURL
  // whatever its scheme. An unknown action does nothing.
  const Case cases[] = {
      {"conflict, any action opens its link", "app.orvane.transfer.copy-again", {{"url", "https://t.test/ws?file=1"}},
       {"https://t.test/ws?file=1"}, std::nullopt},
      {"conflict link not web: nothing, not even Transfer actions", "default",
       {{"url", "file:///tmp/x"}, {"shareURL", "https://s.test/x"}}, {}, std::nullopt},
      {"click opens the share link", "default", transfer, {"https://s.test/x"}, std::nullopt},
      {"open link", "app.orvane.transfer.open-link", transfer, {"https://s.test/x"}, std::nullopt},
      {"manage, scheme in capitals", "app.orvane.transfer.manage", transfer, {"https://m.test/x"}, std::nullopt},
      {"copy again copies only", "app.orvane.transfer.copy-again", transfer, {}, "https://s.test/x"},
      {"unknown action", "app.orvane.transfer.other", transfer, {}, std::nullopt},
      {"share not web: not opened", "default", unsafe, {}, std::nullopt},
      {"manage not web: not opened", "app.orvane.transfer.manage", unsafe, {}, std::nullopt},
      {"copy again copies whatever it is", "app.orvane.transfer.copy-again", unsafe, {}, "file:///etc/passwd"},
      {"no share link", "default", {{"manageURL", "https://m.test/x"}}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeBrowserOpener browser;
    test::FakeClipboard clipboard;
    // A fresh browser and clipboard per case, so effects never leak between cases.
    handleNotificationResponse({"id", c.action, c.userInfo}, browser.opener(), clipboard);
    EXPECT_EQ(browser.opened, c.opened);
    EXPECT_EQ(clipboard.text, c.copied);
  }
}

}  // namespace
}  // namespace orvane::app
