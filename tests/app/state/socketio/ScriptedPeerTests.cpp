// The client against a scripted Engine.IO peer, for what a real server cannot be made to do: stay
// silent, send malformed and binary packets.

#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/state/socketio/SocketIOClient.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"

using namespace std::chrono_literals;

namespace orvane::app::socketio {
namespace {

using orvane::test::spinUntil;

// Accepts connections, opens Engine.IO with a 1 s ping interval and 0.5 s timeout, lets every
// "40" join and records what the client sends.
class ScriptedPeer {
 public:
  ScriptedPeer() {
    orvane::test::qtApplication();
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
      while (auto* socket = server_.nextPendingConnection()) {
        sockets.emplace_back(socket);
        QObject::connect(socket, &QWebSocket::textMessageReceived, [this, socket](const QString& text) {
          received.push_back(text.toStdString());
          if (text == "40") socket->sendTextMessage(R"(40{"sid":"s1"})");
        });
        QObject::connect(socket, &QWebSocket::disconnected, [this] { ++closed; });
        socket->sendTextMessage(R"(0{"sid":"e1","upgrades":[],"pingInterval":1000,"pingTimeout":500,"maxPayload":1000})");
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
  void SetUp() override {
    client = std::make_unique<SocketIOClient>(clock, ClientOptions{.socketURL = peer.url(), .path = "/ws/quivels", .query = {}, .headers = {}});
    client->onConnect = [this] { ++connects; };
    client->onError = [this] { ++errors; };
    client->onEvent = [this](const std::string& name, const std::optional<json::Value>&) { events.push_back(name); };
    client->connect();
    ASSERT_TRUE(spinUntil([&] { return connects == 1; }));
  }

  ScriptedPeer peer;
  std::shared_ptr<orvane::test::ManualAppClock> clock = std::make_shared<orvane::test::ManualAppClock>();
  std::unique_ptr<SocketIOClient> client;
  int connects = 0;
  int errors = 0;
  std::vector<std::string> events;
};

TEST_F(SocketIOClientPeer, PongsEachPingAndDropsAPeerSilentForPingIntervalPlusTimeout) {
  clock->advance(1000ms);
  peer.current().sendTextMessage("2");
  ASSERT_TRUE(spinUntil([&] { return peer.count("3") == 1; }));
  clock->advance(1499ms);  // counted from the ping, not from the open
  EXPECT_TRUE(client->joined());
  EXPECT_EQ(peer.closed, 0);
  clock->advance(1ms);
  EXPECT_FALSE(client->joined());
  ASSERT_TRUE(spinUntil([&] { return peer.closed == 1; }));
  EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(5s));
  EXPECT_EQ(errors, 0) << "a ping timeout is a drop";
}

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

TEST_F(SocketIOClientPeer, ACloseOrALeaveFromThePeerIsADropRetriedAfterFiveSeconds) {
  const char* frames[] = {"1", "41"};
  int connection = 1;
  for (const char* frame : frames) {
    SCOPED_TRACE(frame);
    peer.current().sendTextMessage(QString::fromUtf8(frame));
    ASSERT_TRUE(spinUntil([&] { return !client->joined(); }));
    EXPECT_EQ(clock->nextDelay(), std::chrono::nanoseconds(5s));
    clock->advance(5s);
    ++connection;
    ASSERT_TRUE(spinUntil([&] { return connects == connection; }));
  }
  EXPECT_EQ(errors, 0);
}

TEST_F(SocketIOClientPeer, DisconnectLeavesTheNamespaceAndCloses) {
  client->disconnect();
  ASSERT_TRUE(spinUntil([&] { return peer.closed == 1; }));
  EXPECT_EQ(peer.count("41"), 1);
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

}  // namespace
}  // namespace orvane::app::socketio
