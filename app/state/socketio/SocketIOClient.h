#pragma once

// A Socket.IO 5 client over Engine.IO 4 on one QWebSocket, for the default namespace "/" only:
// the connection manager and its socket in one. WebSocket transport only, no long-polling.
//
// connect() opens ws:// or wss:// (for http or https) at the socket URL's origin, the given path
// with a trailing "/", and the query "EIO=4&transport=websocket" followed by the given items,
// with the given request headers. Every attempt of this client keeps those. After every drop or
// failed attempt it tries again, after 5, 10, 20, 30, 30 ... seconds on the app clock, back to 5
// once a joined connection has had the server's first ping: a server that lets it join and then
// drops it at once is backed off like one that refuses. Without limit, until disconnect() or
// destruction.
//
// An attempt that has not joined within kHandshakeTimeout (a stalled upgrade, no open packet, no
// answer to the join) is a drop. A message over kMaxMessageBytes, or over the open packet's
// "maxPayload" when that is smaller, closes the connection as a drop without being read.
//
// onError: the WebSocket could not be opened (refused, TLS, upgrade answered with an HTTP
// status), a socket error on an open connection, or the server refused the join ("44").
// A close, "1", "41" or a ping timeout (no "2" within pingInterval + pingTimeout) is a drop and
// calls nothing. Callbacks are read when a packet arrives and run last in each handler; they may
// call disconnect(). After disconnect() no callback runs again.
//
// Main thread only. The owner must not delete the client inside one of its callbacks: release it
// with deleteLater() (see DeleteLater).

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/AppClock.h"
#include "platform/json/JSON.h"
#include "platform/url/URL.h"

class QWebSocket;

namespace orvane::app::socketio {

struct Frame;

struct ClientOptions {
  url::URL socketURL;  // http or https; only its origin and user information are used
  std::string path;    // "/ws/quivels"
  std::vector<url::QueryItem> query;
  std::vector<std::pair<std::string, std::string>> headers;
};

class SocketIOClient final : public QObject {
  Q_OBJECT

 public:
  SocketIOClient(std::shared_ptr<AppClock> clock, ClientOptions options);
  ~SocketIOClient() override;

  std::function<void()> onConnect;
  std::function<void()> onError;
  std::function<void(const std::string& name, const std::optional<json::Value>& firstItem)> onEvent;

  void connect();
  // Leaves "/" when joined, closes and cancels a pending reconnect.
  void disconnect();

  // The URL every attempt opens.
  const QString& webSocketURL() const { return webSocketURL_; }
  bool joined() const { return joined_; }

  // The wait before the next attempt, after `failures` drops or failed attempts in a row.
  static std::chrono::seconds reconnectWait(int failures);

  static constexpr std::chrono::seconds kHandshakeTimeout{20};
  static constexpr qint64 kMaxMessageBytes = 1 << 20;

 private:
  void openAttempt();
  void onText(const QString& text);
  void onSocketError();
  // Ends the current attempt (no more signals from its socket) and schedules the next one.
  void drop(bool error);
  void detachSocket(bool leave);
  void armPingDeadline();
  void limitIncomingMessages(qint64 bytes);

  const std::shared_ptr<AppClock> clock_;
  const ClientOptions options_;
  const QString webSocketURL_;

  bool running_ = false;
  bool opened_ = false;  // the WebSocket of this attempt is open
  bool joined_ = false;
  int failures_ = 0;
  std::chrono::milliseconds pingWindow_{0};
  qint64 maxMessageBytes_ = kMaxMessageBytes;  // of the current attempt
  QPointer<QWebSocket> socket_;
  std::unique_ptr<AppTimer> reconnectTimer_;
  std::unique_ptr<AppTimer> pingDeadline_;
  std::unique_ptr<AppTimer> handshakeDeadline_;
};

// A deleter for owners that may drop a client inside one of its callbacks.
struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

}  // namespace orvane::app::socketio
