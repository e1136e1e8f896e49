#pragma once

// The hint transport over the Socket.IO client: one connection per quivel to the origin of the
// service's API, path "/ws/quivels", parameter "quivelId", the bearer token and our user agent.
//
// connect() closes the previous client, reads the token once on the worker pool (the keyring may
// keep it waiting) and then builds a new client on the main thread, unless disconnect() or another
// connect() came meanwhile; the client's own reconnections keep that token, so a refreshed token
// reaches the service only through a new connect(). Owns its client; releasing the transport
// closes it. Main thread only; the token provider is called on the worker pool.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/AppClock.h"
#include "app/state/HintSocketTransport.h"
#include "app/state/socketio/SocketIOClient.h"
#include "kit/client/OrvaneEnvironment.h"
#include "platform/bundle/Bundle.h"
#include "platform/url/URL.h"

namespace orvane::app {

class SocketIOHintTransport final : public HintSocketTransport {
 public:
  using TokenProvider = std::function<std::optional<std::string>()>;

  // One connection attempt as it goes out.
  struct ResolvedHandshake {
    url::URL socketURL;
    std::string path;
    std::string quivelId;
    std::optional<std::string> authorizationHeader;
    std::string userAgent;
    bool forceWebsockets = true;
    bool reconnects = true;
    std::chrono::seconds reconnectWait{5};
    std::chrono::seconds reconnectWaitMax{30};
    friend bool operator==(const ResolvedHandshake&, const ResolvedHandshake&) = default;
  };

  static constexpr std::string_view kPath = "/ws/quivels";

  SocketIOHintTransport(const OrvaneEnvironment& environment, std::string quivelId, TokenProvider tokenProvider,
                        std::shared_ptr<AppClock> clock);
  ~SocketIOHintTransport() override;

  void connect() override;
  void disconnect() override;

  // Reads the token, on the calling thread.
  ResolvedHandshake resolveHandshake() const;
  const url::URL& socketURL() const { return socketURL_; }
  // The client of the current connection, or none.
  const socketio::SocketIOClient* client() const { return client_.get(); }

  static std::string makeUserAgent();

 private:
  ResolvedHandshake handshakeWith(std::optional<std::string> token) const;
  void open(const ResolvedHandshake& h);

  const url::URL socketURL_;
  const std::string quivelId_;
  const TokenProvider tokenProvider_;
  const std::shared_ptr<AppClock> clock_;
  std::unique_ptr<socketio::SocketIOClient, socketio::DeleteLater> client_;
  std::uint64_t connects_ = 0;  // a token read for an older connect() is dropped
  // A token read that comes back after the transport is gone finds this expired.
  const std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The API base URL without path, query and fragment; unchanged when it cannot be rebuilt.
url::URL hintSocketURL(const url::URL& apiBaseURL);

// "OrvaneDesktop/<version or dev> (Linux; Linux <major.minor.patch>)", the kernel release's first
// three numbers, a missing one 0.
std::string hintUserAgent(const bundle::Bundle& bundle, std::string_view kernelRelease);

}  // namespace orvane::app
