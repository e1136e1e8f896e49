/*
 * Keeps one WebSocket connection open for a Socket.IO style client and reopens it after each drop.
 * openAttempt builds the URL's socket and arms a handshake deadline; onText handles the open
 * packet by setting the ping window and message limit and sending the join, answers pings, and
 * reports joins and events. Every failure path goes through drop, which discards the socket
 * through detachSocket and schedules the next attempt with a wait that grows with failures_.
 * Handlers check that their socket is still socket_, so signals from a discarded socket do
 * nothing.
 */
#include "app/state/socketio/SocketIOClient.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>

#include "app/state/socketio/SocketIOFrame.h"

namespace orvane::app::socketio {
namespace {

QString makeWebSocketURL(const ClientOptions& options) {
  // The origin with its user information: cut the text before the path, query or fragment.
  std::string text = options.socketURL.string();
  const auto authority = text.find("://");
  const auto end = text.find_first_of("/?#", authority == std::string::npos ? 0 : authority + 3);
  if (end != std::string::npos) text.erase(end);
  if (text.starts_with("https:")) {
    text.replace(0, 5, "wss");
  } else if (text.starts_with("http:")) {
    text.replace(0, 4, "ws");
  }
  std::string path = url::percentEncode(options.path, url::Component::path);
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  // A path such as "live" becomes "/live/"; the leading slash is added first, so back() never sees
  // an empty string.
  if (path.back() != '/') path += '/';
  std::vector<url::QueryItem> query{{"EIO", "4"}, {"transport", "websocket"}};
  // The fixed items come first, then the caller's query items in their order.
  query.insert(query.end(), options.query.begin(), options.query.end());
  return QString::fromStdString(text + path + "?" + url::encodeQuery(query));
}

}  // namespace

SocketIOClient::SocketIOClient(std::shared_ptr<AppClock> clock, ClientOptions options)
    : clock_(std::move(clock)), options_(std::move(options)), webSocketURL_(makeWebSocketURL(options_)) {}

SocketIOClient::~SocketIOClient() { disconnect(); }

// 0 failures waits 5 s, 1 waits 10 s, 2 waits 20 s, and 3 or more wait 30 s; a negative count
// waits 5 s.
std::chrono::seconds SocketIOClient::reconnectWait(int failures) {
  if (failures >= 3) return std::chrono::seconds(30);
  return std::chrono::seconds(5 << std::max(failures, 0));
}

// A second connect while running does nothing; a fresh connect starts the failure run at zero.
void SocketIOClient::connect() {
  if (running_) return;
  running_ = true;
  failures_ = 0;
  openAttempt();
}

void SocketIOClient::disconnect() {
  // running_ goes false first, so drop ignores any late timer or signal; detachSocket(true) sends
  // the leave frame if joined.
  running_ = false;
  reconnectTimer_.reset();
  pingDeadline_.reset();
  handshakeDeadline_.reset();
  detachSocket(true);
}

void SocketIOClient::openAttempt() {
  reconnectTimer_.reset();
  detachSocket(false);
  // The socket has no parent: socket_ owns it until detachSocket hands it to deleteLater.
  auto* socket = new QWebSocket();
  socket_ = socket;
  // Called after socket_ is set so the limit reaches the new socket.
  limitIncomingMessages(kMaxMessageBytes);
  // Fires unless a connect frame resets it first.
  handshakeDeadline_ = clock_->startTimer(kHandshakeTimeout, [this] { drop(false); });
  QObject::connect(socket, &QWebSocket::connected, this, [this, socket] {
    if (socket == socket_) opened_ = true;
  });
  QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
    if (socket == socket_) onText(text);
  });
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError error) {
    if (socket != socket_) return;
    // The peer closing the connection is a drop like a close frame.
    if (opened_ && error == QAbstractSocket::RemoteHostClosedError) {
      drop(false);
    } else {
      onSocketError();
    }
  });
  QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    if (socket == socket_) drop(false);
  });
  QNetworkRequest request{QUrl(webSocketURL_, QUrl::StrictMode)};
  for (const auto& [name, value] : options_.headers)
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  socket->open(request);
}

void SocketIOClient::onText(const QString& text) {
  const std::string bytes = text.toStdString();
  // Checked here too: a message may have arrived before the open packet lowered the socket's limit.
  if (static_cast<qint64>(bytes.size()) > maxMessageBytes_) return drop(false);
  const Frame frame = parseFrame(bytes);
  switch (frame.kind) {
    case Frame::Kind::open:
      // The deadline covers one ping interval plus the timeout; a window of zero or less arms
      // nothing.
      pingWindow_ = frame.pingInterval + frame.pingTimeout;
      // The server's payload limit may lower the client's cap, never raise it.
      if (frame.maxPayload > 0) limitIncomingMessages(std::min<qint64>(frame.maxPayload, kMaxMessageBytes));
      armPingDeadline();
      socket_->sendTextMessage(QString::fromUtf8(kJoinFrame.data(), static_cast<int>(kJoinFrame.size())));
      return;
    case Frame::Kind::ping:
      socket_->sendTextMessage(QStringLiteral("3") + QString::fromStdString(frame.pingPayload));
      armPingDeadline();
      // A joined connection the server keeps alive has ended the run of failures.
      if (joined_) failures_ = 0;
      return;
    case Frame::Kind::connect:
      joined_ = true;
      handshakeDeadline_.reset();
      if (onConnect) onConnect();
      return;
    case Frame::Kind::connectError:
      // A refused join ends the attempt; the next one may be let in.
      drop(true);
      return;
    case Frame::Kind::event:
      if (onEvent) onEvent(frame.eventName, frame.firstItem);
      return;
    case Frame::Kind::close:
    case Frame::Kind::disconnect:
      drop(false);
      return;
    case Frame::Kind::noop:
    case Frame::Kind::ignored:
      return;
  }
}

void SocketIOClient::onSocketError() { drop(true); }

void SocketIOClient::armPingDeadline() {
  // A zero or negative window returns early and leaves any earlier deadline armed.
  if (pingWindow_.count() <= 0) return;
  pingDeadline_ = clock_->startTimer(pingWindow_, [this] { drop(false); });
}

void SocketIOClient::limitIncomingMessages(qint64 bytes) {
  maxMessageBytes_ = bytes;
  if (!socket_) return;
  socket_->setMaxAllowedIncomingMessageSize(static_cast<quint64>(bytes));
  socket_->setMaxAllowedIncomingFrameSize(static_cast<quint64>(bytes));
}

void SocketIOClient::drop(bool error) {
  // After disconnect, nothing reschedules.
  if (!running_) return;
  pingDeadline_.reset();
  handshakeDeadline_.reset();
  detachSocket(false);
  // The wait uses the count before this drop; the count then rises, capped at 3.
  reconnectTimer_ = clock_->startTimer(reconnectWait(failures_), [this] { openAttempt(); });
  failures_ = std::min(failures_ + 1, 3);
  if (error && onError) onError();
}

void SocketIOClient::detachSocket(bool leave) {
  QWebSocket* socket = socket_;
  socket_ = nullptr;
  // The flags are cleared even when no socket was attached.
  const bool wasOpen = opened_;
  const bool wasJoined = joined_;
  opened_ = false;
  joined_ = false;
  if (!socket) return;
  // Cutting the socket's connections first keeps close or abort from calling drop again.
  QObject::disconnect(socket, nullptr, this, nullptr);
  if (wasOpen) {
    // The leave frame goes only on a deliberate disconnect of a joined connection; an open socket
    // is closed, an unopened one aborted.
    if (leave && wasJoined)
      socket->sendTextMessage(QString::fromUtf8(kLeaveFrame.data(), static_cast<int>(kLeaveFrame.size())));
    socket->close();
    socket->flush();
  } else {
    socket->abort();
  }
  // This may run inside one of the socket's own signals.
  socket->deleteLater();
}

}  // namespace orvane::app::socketio
