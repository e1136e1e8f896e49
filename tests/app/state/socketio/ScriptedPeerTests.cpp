// The client against a scripted Engine.IO peer, for what a real server cannot be made to do: stay
// silent, send malformed and binary packets.

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/socketio/SocketIOClient.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"

using namespace std::chrono_literals;

namespace orvane::app::socketio {
namespace {

using orvane::test::spinUntil;

// An Engine.IO open packet: type 0 followed by the handshake JSON, with no transport upgrades
// offered.
constexpr const char* kScriptedOpen =
    R"(0{"sid":"e1","upgrades":[],"pingInterval":1000,"pingTimeout":500,"maxPayload":1000})";

// Accepts connections, opens Engine.IO with `openPacket` (by default a 1 s ping interval and 0.5 s
// timeout; none when empty), lets every "40" join unless told not to, and records what the client
// sends.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::string openPacket = kScriptedOpen, bool letsJoin = true) {
    orvane::test::qtApplication();
    // Port 0 lets the system pick a free port, which url() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this, openPacket, letsJoin] {
      while (auto* socket = server_.nextPendingConnection()) {
        // Takes ownership of each accepted socket, so sockets.back() is the newest connection
        // after a reconnect.
        sockets.emplace_back(socket);
        QObject::connect(socket, &QWebSocket::textMessageReceived, [this, socket, letsJoin](const QString& text) {
          received.push_back(text.toStdString());
          // "40" is the Socket.IO join of the default namespace. Replying with a sid completes the
          // client's join.
          if (text == "40" && letsJoin) socket->sendTextMessage(R"(40{"sid":"s1"})");
        });
        QObject::connect(socket, &QWebSocket::disconnected, [this] { ++closed; });
        // The open is sent as soon as the connection is accepted, before the client sends
        // anything.
        if (!openPacket.empty()) socket->sendTextMessage(QString::fromStdString(openPacket));
      }
    });
  }

  url::URL url() const { return *url::URL::parse("http://127.0.0.1:" + std::to_string(server_.serverPort())); }
  QWebSocket& current() { return *sockets.back(); }
  int count(const std::string& text) const { return static_cast<int>(std::count(received.begin(), received.end(), text)); }

  std::vector<std::unique_ptr<QWebSocket>> sockets;
  std::vector<std::string> received;
  int closed = 0;

 private:
  QWebSocketServer server_{QStringLiteral("peer"), QWebSocketServer::NonSecureMode};
};

class SocketIOClientPeer : public ::testing::Test {
 protected:
  // Every test in this fixture begins with the client connected and joined exactly once.
  void SetUp() override {
    client = std::make_unique<SocketIOClient>(clock, ClientOptions{.socketURL = peer.url(), .path = "/ws/quivels", .query = {}, .headers = {}});
    client->onConnect = [this] { ++connects; };
    client->onError = [this] { ++errors; };
    client->onEvent = [this](const std::string& name, const std::optional<json::Value>&) { events.push_back(name); };
    client->connect();
    ASSERT_TRUE(spinUntil([&] { return connects == 1; }));
  }

  ScriptedPeer peer;
  // Shared with the client, so advancing it fires the client's ping and retry timers.
  std::shared_ptr<orvane::test::ManualAppClock> clock = std::make_shared<orvane::test::ManualAppClock>();
  std::unique_ptr<SocketIOClient> client;
  int connects = 0;
  int errors = 0;
  std::vector<std::string> events;
};

TEST_F(SocketIOClientPeer, PongsEachPingAndDropsAPeerSilentForPingIntervalPlusTimeout) {
  // The first ping comes 1000 ms after the open. "2" is an Engine.IO ping and "3" is the client's
  // pong.
  clock->advance(1000ms);
  peer.current().sendTextMessage("2");
  ASSERT_TRUE(spinUntil([&] { return peer.count("3") == 1; }));
  clock->advance(1499ms);  // counted from the ping, not from the open
  EXPECT_TRUE(client->joined());
  EXPECT_EQ(peer.closed, 0);
  clock->advance(1ms);
  EXPECT_FALSE(client->joined());
  ASSERT_TRUE(spinUntil([&] { return peer.closed == 1; }));
  // After the drop, a retry is scheduled 5 s out.
  EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(5s));
  EXPECT_EQ(errors, 0) << "a ping timeout is a drop";
}

// Each bad frame is followed by binary noise and then a valid probe event. Waiting for the probe
// shows that the earlier frames were handled first and produced no event.
TEST_F(SocketIOClientPeer, MalformedAndBinaryPacketsLeaveTheConnectionAsItIs) {
  const char* frames[] = {"", "x", "42", "42[]", "42[1]", "42{", R"(42["no end")", R"(43["ack"])",
                          R"(451-["bin",{"_placeholder":true,"num":0}])", R"(42/admin,["file.created"])",
                          R"(44/admin,{"message":"no"})", "40[]", "0{}", "3", "5", "6"};
  int probe = 0;
  for (const char* frame : frames) {
    SCOPED_TRACE(frame);
    peer.current().sendTextMessage(QString::fromUtf8(frame));
    peer.current().sendBinaryMessage(QByteArray("\x04\x01\x02", 3));
    const std::string name = "probe." + std::to_string(++probe);
    peer.current().sendTextMessage(QString::fromStdString(R"(42[")" + name + R"("])"));
    ASSERT_TRUE(spinUntil([&] { return !events.empty() && events.back() == name; }));
  }
  EXPECT_EQ(events.size(), static_cast<std::size_t>(probe)) << "nothing but the probes came through";
  EXPECT_TRUE(client->joined());
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(peer.closed, 0);
  EXPECT_EQ(peer.sockets.size(), 1u);
}

TEST_F(SocketIOClientPeer, ACloseOrALeaveRightAfterTheJoinIsBackedOffUntilAPingComesThrough) {
  // Each drop is retried, but a server that lets the client in and drops it at once is not
  // rejoined every 5 s (each join pokes a pull).
  const struct {
    const char* frame;
    std::chrono::seconds wait;
  } drops[] = {{"1", 5s}, {"41", 10s}, {"1", 20s}, {"41", 30s}, {"41", 30s}};
  // The table expects the retry wait to double from 5 s and hold at 30 s, whether the drop is an
  // Engine.IO close "1" or a namespace leave "41".
  int connection = 1;
  for (const auto& d : drops) {
    SCOPED_TRACE(d.frame);
    peer.current().sendTextMessage(QString::fromUtf8(d.frame));
    ASSERT_TRUE(spinUntil([&] { return !client->joined(); }));
    EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(d.wait));
    clock->advance(d.wait);
    ++connection;
    ASSERT_TRUE(spinUntil([&] { return connects == connection; }));
  }
  // A connection the server has kept alive through a ping ends the run.
  peer.current().sendTextMessage("2");
  ASSERT_TRUE(spinUntil([&] { return peer.count("3") == 1; }));
  peer.current().sendTextMessage("41");
  ASSERT_TRUE(spinUntil([&] { return !client->joined(); }));
  EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(5s));
  EXPECT_EQ(errors, 0);
}

// One character of padding per byte: "42["big","xx..."]" of exactly `bytes` bytes.
QString eventOfSize(std::size_t bytes) {
  const std::string head = R"(42["big",")";
  const std::string tail = R"("])";
  // The head is 10 bytes and the tail 2, so bytes must be at least 12. For example,
  // eventOfSize(1000) pads with 988 x's.
  return QString::fromStdString(head + std::string(bytes - head.size() - tail.size(), 'x') + tail);
}

// The limit is the open packet's maxPayload when one is given and within kMaxMessageBytes.
// Otherwise it is kMaxMessageBytes, as when maxPayload is 4000000000 or missing.
TEST(SocketIOClientLimits, AMessageOverTheCapOrTheServersMaxPayloadClosesTheConnection) {
  const struct {
    const char* name;
    std::string openPacket;
    qint64 limit;
  } cases[] = {
      {"the server's maxPayload", kScriptedOpen, 1000},
      {"the fixed ceiling", R"(0{"sid":"e1","pingInterval":1000,"pingTimeout":500,"maxPayload":4000000000})",
       SocketIOClient::kMaxMessageBytes},
      {"no maxPayload", R"(0{"sid":"e1","pingInterval":1000,"pingTimeout":500})", SocketIOClient::kMaxMessageBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.openPacket);
    auto clock = std::make_shared<orvane::test::ManualAppClock>();
    SocketIOClient client(clock, ClientOptions{.socketURL = peer.url(), .path = "/ws", .query = {}, .headers = {}});
    int events = 0;
    client.onEvent = [&](const std::string&, const std::optional<json::Value>&) { ++events; };
    client.connect();
    ASSERT_TRUE(spinUntil([&] { return client.joined(); }));

    // A message of exactly the limit is read, and one byte more closes the connection and
    // schedules a retry.
    peer.current().sendTextMessage(eventOfSize(static_cast<std::size_t>(c.limit)));
    ASSERT_TRUE(spinUntil([&] { return events == 1; })) << "a message at the limit is read";
    peer.current().sendTextMessage(eventOfSize(static_cast<std::size_t>(c.limit) + 1));
    ASSERT_TRUE(spinUntil([&] { return peer.closed == 1; }));
    EXPECT_FALSE(client.joined());
    EXPECT_EQ(events, 1) << "a message past the limit is not read";
    EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(5s)) << "and the connection is retried";
  }
}

// Each peer stalls a different stage: it sends no open, ignores the join, or never answers the
// HTTP upgrade. Every attempt must be closed at kHandshakeTimeout and then retried after 5 s, then
// after 10 s, as a failed attempt without reporting an error.
TEST(SocketIOClientLimits, AnAttemptThatDoesNotJoinInTimeIsAFailedAttempt) {
  // What the peer of a stalled attempt lets the client see; counts its connections and closes.
  struct Stall {
    const char* name;
    std::function<int()> connections;
    std::function<int()> closed;
    url::URL url;
  };
  ScriptedPeer noOpen("");
  // Its ping window outlasts the handshake's.
  ScriptedPeer noJoin(R"(0{"sid":"e1","pingInterval":25000,"pingTimeout":20000})", false);
  QTcpServer noUpgrade;  // accepts TCP and never answers the HTTP upgrade
  noUpgrade.listen(QHostAddress::LocalHost, 0);
  std::vector<std::unique_ptr<QTcpSocket>> upgrades;
  int upgradesClosed = 0;
  // Records each raw TCP connection and counts its closes, matching what ScriptedPeer counts.
  QObject::connect(&noUpgrade, &QTcpServer::newConnection, [&] {
    while (auto* socket = noUpgrade.nextPendingConnection()) {
      upgrades.emplace_back(socket);
      QObject::connect(socket, &QTcpSocket::disconnected, [&] { ++upgradesClosed; });
    }
  });
  const Stall stalls[] = {
      {"no open packet", [&] { return static_cast<int>(noOpen.sockets.size()); }, [&] { return noOpen.closed; },
       noOpen.url()},
      {"no answer to the join", [&] { return static_cast<int>(noJoin.sockets.size()); }, [&] { return noJoin.closed; },
       noJoin.url()},
      {"no answer to the upgrade", [&] { return static_cast<int>(upgrades.size()); }, [&] { return upgradesClosed; },
       *url::URL::parse("http://127.0.0.1:" + std::to_string(noUpgrade.serverPort()))},
  };
  for (const auto& stall : stalls) {
    SCOPED_TRACE(stall.name);
    auto clock = std::make_shared<orvane::test::ManualAppClock>();
    SocketIOClient client(clock, ClientOptions{.socketURL = stall.url, .path = "/ws", .query = {}, .headers = {}});
    int errors = 0;
    client.onError = [&] { ++errors; };
    client.connect();
    const std::chrono::seconds waits[] = {5s, 10s};
    for (std::size_t attempt = 0; attempt < std::size(waits); ++attempt) {
      ASSERT_TRUE(spinUntil([&] { return stall.connections() == static_cast<int>(attempt) + 1; }));
      // One millisecond short of the handshake limit, this attempt must still be open.
      clock->advance(SocketIOClient::kHandshakeTimeout - 1ms);
      EXPECT_EQ(stall.closed(), static_cast<int>(attempt));
      clock->advance(1ms);
      ASSERT_TRUE(spinUntil([&] { return stall.closed() == static_cast<int>(attempt) + 1; }));
      EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(waits[attempt])) << "counted as a failed attempt";
      clock->advance(waits[attempt]);
    }
    EXPECT_FALSE(client.joined());
    EXPECT_EQ(errors, 0) << "a stalled server is no refusal";
  }
}

TEST_F(SocketIOClientPeer, DisconnectLeavesTheNamespaceAndCloses) {
  // Disconnect is expected to send one "41" leave before closing the socket, and to leave no timer
  // pending, so no retry follows.
  client->disconnect();
  ASSERT_TRUE(spinUntil([&] { return peer.closed == 1; }));
  EXPECT_EQ(peer.count("41"), 1);
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

}  // namespace
}  // namespace orvane::app::socketio
