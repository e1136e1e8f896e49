/*
 * Builds the hint handshake (socket URL, quivel id query, user agent, optional bearer token) and
 * opens a Socket.IO client with it. connect() reads the token on a worker, then opens on the main
 * thread only if the transport still lives and no later connect() or disconnect() came in between;
 * the connects_ counter and the life_ token carry those two checks.
 */
#include "app/state/SocketIOHintTransport.h"

#include <sys/utsname.h>

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <cctype>

#include "app/state/AsyncSteps.h"

namespace orvane::app {

url::URL hintSocketURL(const url::URL& apiBaseURL) {
  std::string text = apiBaseURL.string();
  const auto authority = text.find("://");
  if (authority == std::string::npos) return apiBaseURL;
  const auto end = text.find_first_of("/?#", authority + 3);
  if (end != std::string::npos) text.erase(end);
  auto rebuilt = url::URL::parse(text);
  return rebuilt ? *rebuilt : apiBaseURL;
}

// Reads three dot-separated numbers from the kernel release, 0 for each missing one: "6.08.0-45"
// gives "6.8.0", "5.15" gives "5.15.0", and an empty release gives "0.0.0". The version falls back
// to "dev".
std::string hintUserAgent(const bundle::Bundle& bundle, std::string_view kernelRelease) {
  const std::string version = bundle.string(bundle::kShortVersionKey).value_or("dev");
  std::string triple;
  std::string_view rest = kernelRelease;
  bool more = true;  // the previous part ended at a "."
  for (int part = 0; part < 3; ++part) {
    std::size_t digits = 0;
    if (more) {
      while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    }
    const std::string_view number = rest.substr(0, digits);
    if (part > 0) triple += '.';
    // Leading zeros go: "06" is 6, as the number it stands for.
    const auto first = number.find_first_not_of('0');
    triple += number.empty() || first == std::string_view::npos ? std::string("0") : std::string(number.substr(first));
    rest = rest.substr(digits);
    // Once a part has no digits or is not followed by a dot, every later part is 0.
    more = more && digits > 0 && !rest.empty() && rest.front() == '.';
    if (more) rest.remove_prefix(1);
  }
  return "OrvaneDesktop/" + version + " (Linux; Linux " + triple + ")";
}

std::string SocketIOHintTransport::makeUserAgent() {
  utsname name{};
  // A failed uname leaves the release empty, so the agent reports 0.0.0.
  const std::string release = ::uname(&name) == 0 ? std::string(name.release) : std::string();
  return hintUserAgent(bundle::Bundle::main(), release);
}

SocketIOHintTransport::SocketIOHintTransport(const OrvaneEnvironment& environment, std::string quivelId,
                                             TokenProvider tokenProvider, std::shared_ptr<AppClock> clock)
    : socketURL_(hintSocketURL(environment.apiBaseURL())),
      quivelId_(std::move(quivelId)),
      tokenProvider_(std::move(tokenProvider)),
      clock_(std::move(clock)) {}

// Disconnecting here also bumps connects_, though a token read in flight is stopped by the expired
// `alive` check.
SocketIOHintTransport::~SocketIOHintTransport() { disconnect(); }

SocketIOHintTransport::ResolvedHandshake SocketIOHintTransport::resolveHandshake() const {
  // Reads the token on the calling thread, unlike connect(), which reads it on a worker.
  return handshakeWith(tokenProvider_ ? tokenProvider_() : std::nullopt);
}

SocketIOHintTransport::ResolvedHandshake SocketIOHintTransport::handshakeWith(std::optional<std::string> token) const {
  std::optional<std::string> authorization;
  if (token) authorization = "Bearer " + *token;
  return ResolvedHandshake{.socketURL = socketURL_,
                           .path = std::string(kPath),
                           .quivelId = quivelId_,
                           .authorizationHeader = std::move(authorization),
                           .userAgent = makeUserAgent()};
}

void SocketIOHintTransport::connect() {
  // Bumping connects_ through disconnect() makes any earlier connect() still reading its token
  // stale.
  disconnect();
  const std::uint64_t attempt = connects_;
  const std::weak_ptr<int> alive = life_;
  // The application object is the context: it outlives the transport, which `alive` stands for.
  auto reading = QtConcurrent::run([provider = tokenProvider_]() -> std::optional<std::string> {
    try {
      return provider ? provider() : std::nullopt;
    } catch (...) {
      return std::nullopt;  // an unreadable keyring sends no token
    }
  });
  thenOn(reading, QCoreApplication::instance(), [this, alive, attempt](std::optional<std::string> token) {
    // Either check failing drops the token: the transport is gone, or a newer connect() or
    // disconnect() superseded this one.
    if (alive.expired() || attempt != connects_) return;
    open(handshakeWith(std::move(token)));
  });
}

void SocketIOHintTransport::open(const ResolvedHandshake& h) {
  socketio::ClientOptions options{
      .socketURL = h.socketURL, .path = h.path, .query = {{"quivelId", h.quivelId}}, .headers = {{"User-Agent", h.userAgent}}};
  if (h.authorizationHeader) options.headers.emplace_back("Authorization", *h.authorizationHeader);
  // Resetting destroys the previous client, if any, before the new one is wired and started.
  client_.reset(new socketio::SocketIOClient(clock_, std::move(options)));
  // The owner's callbacks are read when an event arrives, so a later change takes effect.
  client_->onConnect = [this] {
    if (onConnect) onConnect();
  };
  client_->onError = [this] {
    if (onError) onError();
  };
  client_->onEvent = [this](const std::string& name, const std::optional<json::Value>& payload) {
    if (onEvent) onEvent(name, payload);
  };
  client_->connect();
}

void SocketIOHintTransport::disconnect() {
  // Bumped even without a client, so a disconnect() while the token is read still cancels the
  // pending open.
  ++connects_;
  if (client_) client_->disconnect();
  client_.reset();
}

}  // namespace orvane::app
