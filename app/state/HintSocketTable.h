#pragma once

// The application state's hint sockets: one per synced quivel, by quivel id. Wires each socket's
// change hints to the quivel's poke, "quivel.updated" / "quivel.deleted" to refreshQuivels
// (queued on the event loop; at most one running and one waiting, so a flood of them costs two
// refreshes) and every connection error to a token refresh with a per-quivel
// back-off (HintAuthBackoffStore, kept for the whole run, also across sign-outs). A successful
// refresh reconnects the quivel's transport with the new token, if its socket is still here; a
// failed one does nothing.
//
// The refresh runs off the main thread (TokenRefresher::refreshNow blocks) and comes back to the
// table; once the table is gone its result is dropped. Main thread only.

#include <QFuture>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/state/AppClock.h"
#include "app/state/HintAuthBackoffStore.h"
#include "app/state/HintSocketTransport.h"
#include "app/state/HintSockets.h"
#include "app/state/QuivelHintSocket.h"
#include "kit/client/OrvaneEnvironment.h"
#include "kit/client/TokenRefresher.h"
#include "kit/client/TokenStore.h"

namespace orvane::app {

class HintSocketTable final : public QObject, public HintSockets {
  Q_OBJECT

 public:
  using TokenProvider = std::function<std::optional<std::string>()>;
  // Ends when the refresh has.
  using RefreshQuivels = std::function<QFuture<void>()>;
  using TransportFactory =
      std::function<std::unique_ptr<HintSocketTransport>(const std::string& quivelId, TokenProvider tokenProvider)>;

  // Sockets over the Socket.IO transport to the environment's API origin.
  HintSocketTable(const OrvaneEnvironment& environment, TokenStore tokenStore, std::shared_ptr<TokenRefresher> refresher,
                  std::shared_ptr<AppClock> clock, RefreshQuivels refreshQuivels, QObject* parent = nullptr);
  // Sockets over the transports `makeTransport` builds.
  HintSocketTable(TransportFactory makeTransport, TokenStore tokenStore, std::shared_ptr<TokenRefresher> refresher,
                  std::shared_ptr<AppClock> clock, RefreshQuivels refreshQuivels, QObject* parent = nullptr);
  ~HintSocketTable() override;

  void start(const std::string& quivelId, std::function<void()> poke) override;
  void stop(const std::string& quivelId) override;
  void stopAll() override;
  void reconnectAll() override;

  // An error event of the quivel's connection.
  void handleHintAuthError(const std::string& quivelId);

  bool contains(const std::string& quivelId) const { return sockets_.contains(quivelId); }
  std::size_t size() const { return sockets_.size(); }
  const HintAuthBackoffStore& backoff() const { return backoff_; }

 private:
  std::shared_ptr<QuivelHintSocket> makeHintSocket(const std::string& quivelId, std::function<void()> poke);
  void requestQuivelRefresh();

  const TransportFactory makeTransport_;
  const TokenStore tokenStore_;
  const std::shared_ptr<TokenRefresher> refresher_;
  const std::shared_ptr<AppClock> clock_;
  const RefreshQuivels refreshQuivels_;
  bool quivelRefreshRunning_ = false;
  bool quivelRefreshWaiting_ = false;
  std::map<std::string, std::shared_ptr<QuivelHintSocket>> sockets_;
  HintAuthBackoffStore backoff_;
};

}  // namespace orvane::app
