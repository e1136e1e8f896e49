/*
 * Tests SocketIOHintTransport in two parts. First come the helpers that derive the socket URL and
 * user agent. Then come live tests against one HintServer shared by the suite. The live fixture
 * builds each transport with a token getter that reads the fixture's token field and a manual
 * clock. It counts onConnect and onError calls and records events. TearDown drops the transport,
 * waits for the server to see nobody connected, then clears any refusal, so every test starts
 * against a clean server.
 */
#include "app/state/SocketIOHintTransport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "testing/HintServer.h"
#include "testing/MainLoopWatchdog.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using orvane::test::HintServer;
using orvane::test::ManualAppClock;

// Dereferences the parsed result directly, so only literals that parse are passed in.
url::URL parseURL(const char* text) { return *url::URL::parse(text); }

// The socket URL keeps scheme, host and any explicit port. Path, query and fragment are dropped,
// so ":8443/api/v1?x=1#frag" becomes ":8443".
TEST(SocketIOHintTransport, SocketURLIsTheAPIOrigin) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/api", "https://api.example.com"},
      {"https://api.example.com:8443/api/v1?x=1#frag", "https://api.example.com:8443"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
  };
  for (const auto& [api, socket] : cases) {
    SCOPED_TRACE(api);
    EXPECT_EQ(hintSocketURL(parseURL(api)).string(), socket);
  }
}

TEST(SocketIOHintTransport, UserAgentNamesTheVersionAndTheKernelsThreeNumbers) {
  const bundle::Bundle versioned(bundle::InfoDictionary{{bundle::kShortVersionKey, std::string("1.4.2")}});
  const bundle::Bundle numeric(bundle::InfoDictionary{{bundle::kShortVersionKey, std::int64_t{3}}});
  const bundle::Bundle none;
  struct Case {
    const bundle::Bundle* bundle;
    const char* release;
    const char* agent;
  };
  const Case cases[] = {
      {&versioned, "6.1.0-13-amd64", "OrvaneDesktop/1.4.2 (Linux; Linux 6.1.0)"},
      {&versioned, "5.15", "OrvaneDesktop/1.4.2 (Linux; Linux 5.15.0)"},
      {&versioned, "6-rc1", "OrvaneDesktop/1.4.2 (Linux; Linux 6.0.0)"},
      {&versioned, "6.8.12.4-x", "OrvaneDesktop/1.4.2 (Linux; Linux 6.8.12)"},
      {&versioned, "", "OrvaneDesktop/1.4.2 (Linux; Linux 0.0.0)"},
      {&numeric, "6.1.0", "OrvaneDesktop/dev (Linux; Linux 6.1.0)"},  // not a string
      {&none, "6.1.0", "OrvaneDesktop/dev (Linux; Linux 6.1.0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    EXPECT_EQ(hintUserAgent(*c.bundle, c.release), c.agent);
  }
}

// One real Socket.IO server for the suite; each test leaves it with nobody connected.
class SocketIOHintTransportLive : public ::testing::Test {
 protected:
  // The server is static so test lambdas reach it without a capture, and TearDownTestSuite deletes
  // it.
  static void SetUpTestSuite() { server = new HintServer(100, 100); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // Resetting the transport first closes its connection. Only after the server reports zero
  // connections are refusals cleared, so no closing connection sees the reset state.
  void TearDown() override {
    transport.reset();
    EXPECT_TRUE(server->waitFor([] { return server->connected() == 0; }));
    server->refuseJoins(false);
    server->requireToken(std::nullopt);
  }

  // The token lambda reads the field on each call, so a test can set token before calling connect.
  std::unique_ptr<SocketIOHintTransport> makeTransport(std::string quivelId = "q1") {
    auto t = std::make_unique<SocketIOHintTransport>(
        OrvaneEnvironment::custom(server->baseURL(), parseURL("http://127.0.0.1:1")), std::move(quivelId),
        [this] { return token; }, clock);
    t->onConnect = [this] { ++connects; };
    t->onError = [this] { ++errors; };
    t->onEvent = [this](const std::string& name, const std::optional<json::Value>& payload) {
      events.emplace_back(name, payload);
    };
    return t;
  }
  // client() is null before any connect, so each step is checked before it is used.
  bool joined() const { return transport && transport->client() && transport->client()->joined(); }

  static inline HintServer* server = nullptr;
  std::shared_ptr<ManualAppClock> clock = std::make_shared<ManualAppClock>();
  std::optional<std::string> token;
  std::unique_ptr<SocketIOHintTransport> transport;
  int connects = 0;
  int errors = 0;
  std::vector<std::pair<std::string, std::optional<json::Value>>> events;
};

// The quivel id holds a space, slash, ü, & and =, and must reach the server's query unchanged, so
// it cannot break into extra parameters. Authorization is "Bearer " plus the token only when one
// is set. Each round resets the transport and waits for the disconnect before counting again.
TEST_F(SocketIOHintTransportLive, HandshakeCarriesPathQueryUserAgentAndTheTokenWhenThereIsOne) {
  const std::optional<std::string> tokens[] = {std::nullopt, "tok en/+1"};
  for (const auto& t : tokens) {
    SCOPED_TRACE(t.value_or("no token"));
    token = t;
    const auto before = server->handshakes().size();
    transport = makeTransport("q 1/ü&x=y");
    transport->connect();
    ASSERT_TRUE(server->waitFor([&] { return connects == 1; }));
    ASSERT_EQ(server->handshakes().size(), before + 1);
    const auto& h = server->handshakes().back();
    EXPECT_EQ(h.path, "/ws/quivels/");
    EXPECT_EQ(h.query, (json::Value{{"EIO", "4"}, {"transport", "websocket"}, {"quivelId", "q 1/ü&x=y"}}));
    EXPECT_EQ(h.header("User-Agent"), SocketIOHintTransport::makeUserAgent());
    EXPECT_EQ(h.header("Authorization"), t ? std::optional<std::string>("Bearer " + *t) : std::nullopt);
    EXPECT_EQ(errors, 0);
    transport.reset();
    ASSERT_TRUE(server->waitFor([] { return server->connected() == 0; }));
    connects = 0;
  }
}

// The keyring may keep the token read waiting (a locked collection, a prompt): the main thread
// goes on meanwhile, and the connection opens with the token once it is read.
TEST_F(SocketIOHintTransportLive, TheTokenIsReadOffTheMainThread) {
  // The getter blocks on this future until the test sets the promise. The shared_future is
  // captured by value so the getter can wait on its own copy from another thread.
  std::promise<void> keyringAnswers;
  std::shared_future<void> answered = keyringAnswers.get_future().share();
  std::atomic<bool> readOnMainThread{false};
  transport = std::make_unique<SocketIOHintTransport>(
      OrvaneEnvironment::custom(server->baseURL(), parseURL("http://127.0.0.1:1")), "q1",
      [&, answered]() -> std::optional<std::string> {
        // Records whether the getter ran on the Qt application's thread; the test expects false.
        readOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        answered.wait();
        return "slow";
      },
      clock);
  transport->onConnect = [this] { ++connects; };
  const auto before = server->handshakes().size();
  test::MainLoopWatchdog watchdog;
  transport->connect();
  // The condition never holds, so the loop spins for its full limit while the getter is blocked.
  // The watchdog then shows the main loop never stalled past stallLimit.
  orvane::test::spinUntil([] { return false; }, 200);
  EXPECT_LT(watchdog.worstStall(), test::stallLimit);
  EXPECT_EQ(server->handshakes().size(), before) << "no connection before the token";
  keyringAnswers.set_value();
  ASSERT_TRUE(server->waitFor([&] { return connects == 1; }));
  EXPECT_EQ(server->handshakes().back().header("Authorization"), "Bearer slow");
  EXPECT_FALSE(readOnMainThread);
}

// The payload is the first item of the data array: none for an empty array, and "a" for ["a", 2,
// true].
TEST_F(SocketIOHintTransportLive, EventsReachOnEventWithTheirFirstDataItem) {
  transport = makeTransport();
  transport->connect();
  ASSERT_TRUE(server->waitFor([&] { return connects == 1; }));
  struct Case {
    const char* event;
    json::Value items;
    std::optional<json::Value> payload;
  };
  const Case cases[] = {
      {"file.created", json::Value::array(), std::nullopt},
      {"folder.moved", json::Value::array({json::Value{{"id", "f1"}}}), json::Value{{"id", "f1"}}},
      {"workspace.renamed", json::Value::array({"a", 2, true}), json::Value("a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    events.clear();
    server->emitEvent("q1", c.event, c.items);
    // The second emit goes to another quivel's room. Expecting exactly one event shows it is not
    // delivered.
    server->emitEvent("other", "file.created", json::Value::array());  // another quivel's room
    ASSERT_TRUE(server->waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::optional<json::Value>>>{{c.event, c.payload}}));
  }
}

// A refused join and a 401 on upgrade each call onError once and never onConnect. Each leaves a
// retry scheduled 5 s later.
TEST_F(SocketIOHintTransportLive, ARefusedJoinAndARefusedUpgradeCallOnError) {
  const std::function<void()> refusals[] = {[] { server->refuseJoins(true); },
                                            [] { server->requireToken("right"); }};
  int i = 0;
  for (const auto& refuse : refusals) {
    SCOPED_TRACE(i++ ? "401 upgrade" : "CONNECT_ERROR");
    refuse();
    errors = 0;
    token = "wrong";
    transport = makeTransport();
    transport->connect();
    ASSERT_TRUE(server->waitFor([&] { return errors == 1; }));
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(5s)) << "a failed attempt is tried again";
    transport.reset();
    server->refuseJoins(false);
    server->requireToken(std::nullopt);
  }
}

// With joins refused, the waits after successive failures grow 5, 10, 20, 30 s and then stay at 30
// s. Advancing 1 ms short of a wait leaves exactly 1 ms pending. Joins are allowed again before
// the sixth attempt, so it connects after five errors.
TEST_F(SocketIOHintTransportLive, ReconnectsAfter5_10_20_30SecondsAndAJoinDroppedBeforeAPingKeepsWaiting) {
  server->refuseJoins(true);
  transport = makeTransport();
  transport->connect();
  const std::chrono::seconds waits[] = {5s, 10s, 20s, 30s, 30s};
  for (const auto& wait : waits) {
    SCOPED_TRACE(wait.count());
    const int before = errors;
    ASSERT_TRUE(server->waitFor([&] { return errors == before + 1; }));
    ASSERT_EQ(clock->nextDelay(), std::chrono::nanoseconds(wait));
    clock->advance(wait - 1ms);
    EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(1ms)) << "not yet";
    if (&wait == &waits[4]) server->refuseJoins(false);  // before the attempt that is let in
    clock->advance(1ms);  // opens the next attempt
  }
  ASSERT_TRUE(server->waitFor([&] { return connects == 1; }));
  // Each server-side drop after a join that never saw a ping keeps the 30 s wait. After that wait,
  // the next connect arrives.
  for (int drop = 0; drop < 2; ++drop) {
    SCOPED_TRACE(drop);
    server->disconnectAll();
    ASSERT_TRUE(server->waitFor([&] { return !joined(); }));
    // The server pings every 100 s: these joins never had one, so the run of failures goes on
    // (ScriptedPeerTests has a ping starting the waits over).
    EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(30s)) << "a join alone does not start the waits over";
    clock->advance(30s);
    ASSERT_TRUE(server->waitFor([&] { return connects == 2 + drop; }));
  }
  EXPECT_EQ(errors, 5) << "a drop is no error";
}

// A disconnect before any connect leaves no client and no timer. A second connect replaces the
// first, so the server holds one connection and only one timer is pending.
TEST_F(SocketIOHintTransportLive, ConnectReplacesTheConnectionAndDisconnectEndsIt) {
  transport = makeTransport();
  transport->disconnect();  // before any connect: nothing
  EXPECT_EQ(clock->pendingTimers(), 0u);
  EXPECT_EQ(transport->client(), nullptr);

  transport->connect();
  ASSERT_TRUE(server->waitFor([&] { return connects == 1; }));
  transport->connect();
  ASSERT_TRUE(server->waitFor([&] { return connects == 2 && server->connected() == 1; }))
      << "the first connection is closed";
  EXPECT_EQ(clock->pendingTimers(), 1u) << "only the live connection's ping deadline";

  // After disconnect, advancing 120 s, longer than any reconnect wait, must produce no new
  // handshake.
  const auto tried = server->handshakes().size();
  transport->disconnect();
  ASSERT_TRUE(server->waitFor([&] { return server->connected() == 0; }));
  EXPECT_EQ(clock->pendingTimers(), 0u) << "no reconnect is scheduled";
  clock->advance(120s);
  server->refuseJoins(false);  // a round trip: anything sent before it has been read
  EXPECT_EQ(server->handshakes().size(), tried);

  transport->connect();
  ASSERT_TRUE(server->waitFor([&] { return connects == 3; })) << "connect() after disconnect() opens anew";
}

}  // namespace
}  // namespace orvane::app
