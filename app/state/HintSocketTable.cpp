/*
 * Keeps the quivel-id-to-socket map and builds each socket with its transport, token provider and
 * callbacks. Change hints go to the quivel's poke, list events to a coalesced quivel-list refresh,
 * and errors to a back-off-gated token refresh that reconnects the socket on success. Every
 * callback that leaves the socket holds the table through a QPointer and the socket through a
 * weak_ptr, so work that finishes after either is gone is dropped.
 */
#include "app/state/HintSocketTable.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "app/state/AsyncSteps.h"
#include "app/state/SocketIOHintTransport.h"

namespace orvane::app {

// The factory captures the environment by value and the clock's shared_ptr, so each transport it
// builds later shares the table's clock.
HintSocketTable::HintSocketTable(const OrvaneEnvironment& environment, TokenStore tokenStore,
                                 std::shared_ptr<TokenRefresher> refresher, std::shared_ptr<AppClock> clock,
                                 RefreshQuivels refreshQuivels, QObject* parent)
    : HintSocketTable(
          [environment, clock](const std::string& quivelId, TokenProvider tokenProvider) {
            return std::make_unique<SocketIOHintTransport>(environment, quivelId, std::move(tokenProvider), clock);
          },
          std::move(tokenStore), std::move(refresher), clock, std::move(refreshQuivels), parent) {}

HintSocketTable::HintSocketTable(TransportFactory makeTransport, TokenStore tokenStore,
                                 std::shared_ptr<TokenRefresher> refresher, std::shared_ptr<AppClock> clock,
                                 RefreshQuivels refreshQuivels, QObject* parent)
    : QObject(parent),
      makeTransport_(std::move(makeTransport)),
      tokenStore_(std::move(tokenStore)),
      refresher_(std::move(refresher)),
      clock_(std::move(clock)),
      refreshQuivels_(std::move(refreshQuivels)) {}

HintSocketTable::~HintSocketTable() { stopAll(); }

void HintSocketTable::start(const std::string& quivelId, std::function<void()> poke) {
  // A second start for the same id is ignored, and its poke is discarded.
  if (sockets_.contains(quivelId)) return;
  auto socket = makeHintSocket(quivelId, std::move(poke));
  // The socket is in the map before connect() runs, so anything the connection triggers already
  // finds it there.
  sockets_.emplace(quivelId, socket);
  socket->transport().connect();
}

void HintSocketTable::stop(const std::string& quivelId) {
  const auto it = sockets_.find(quivelId);
  if (it == sockets_.end()) return;
  // This local shared_ptr keeps the socket alive after erase while its pending poke is cancelled
  // and its transport disconnected.
  const auto socket = it->second;
  sockets_.erase(it);
  socket->cancelPendingPoke();
  socket->transport().disconnect();
}

void HintSocketTable::stopAll() {
  // The map is moved out and emptied first, so callbacks fired while disconnecting see an empty
  // table; the destructor relies on this through stopAll.
  auto sockets = std::move(sockets_);
  sockets_.clear();
  for (auto& [id, socket] : sockets) {
    socket->cancelPendingPoke();
    socket->transport().disconnect();
  }
}

void HintSocketTable::reconnectAll() {
  // A connect() may call back into the table; walk a copy.
  const auto sockets = sockets_;
  for (const auto& [id, socket] : sockets) socket->transport().connect();
}

std::shared_ptr<QuivelHintSocket> HintSocketTable::makeHintSocket(const std::string& quivelId,
                                                                  std::function<void()> poke) {
  // The token as the service should see it now; an unreadable store sends no token.
  TokenProvider tokenProvider = [store = tokenStore_]() -> std::optional<std::string> {
    try {
      if (auto pair = store.load()) return pair->accessToken;
    } catch (...) {
    }
    return std::nullopt;
  };
  QPointer<HintSocketTable> self(this);
  // Posted as a queued call, so requestQuivelRefresh never runs inside the socket's own event
  // handler; updated and deleted share this one action.
  auto refreshList = [self] {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->requestQuivelRefresh();
        },
        Qt::QueuedConnection);
  };
  QuivelHintSocket::Callbacks callbacks{
      .poke = std::move(poke),
      .onQuivelUpdated = refreshList,
      .onQuivelDeleted = refreshList,
      .onAuthError =
          [self, quivelId] {
            if (self) self->handleHintAuthError(quivelId);
          },
  };
  auto socket = std::make_shared<QuivelHintSocket>(quivelId, makeTransport_(quivelId, std::move(tokenProvider)),
                                                   std::move(callbacks), clock_);
  // The transport belongs to the socket, so its callbacks hold the socket only weakly; a strong
  // capture would keep both alive through each other.
  std::weak_ptr<QuivelHintSocket> weak = socket;
  auto& transport = socket->transport();
  transport.onConnect = [weak] {
    if (auto s = weak.lock()) s->handleConnect();
  };
  transport.onEvent = [weak](const std::string& name, const std::optional<json::Value>& payload) {
    if (auto s = weak.lock()) s->handleEvent(name, payload);
  };
  transport.onError = [weak] {
    if (auto s = weak.lock()) s->handleError();
  };
  return socket;
}

void HintSocketTable::requestQuivelRefresh() {
  if (!refreshQuivels_) return;
  // Requests during a running refresh only set the waiting flag: three requests while one runs
  // cost exactly one more refresh.
  if (quivelRefreshRunning_) {
    quivelRefreshWaiting_ = true;
    return;
  }
  quivelRefreshRunning_ = true;
  QPointer<HintSocketTable> self(this);
  // The application object is the context for the reason handleHintAuthError gives.
  auto ended = [self] {
    if (!self) return;
    self->quivelRefreshRunning_ = false;
    // exchange clears the flag before the next request, so that request starts a refresh instead
    // of just waiting again.
    if (std::exchange(self->quivelRefreshWaiting_, false)) self->requestQuivelRefresh();
  };
  afterEnd(refreshQuivels_(), QCoreApplication::instance(), ended);
}

void HintSocketTable::handleHintAuthError(const std::string& quivelId) {
  // decide stores its entry even when it says drop, so a dropped error still keeps the run's
  // timing.
  if (!backoff_.decide(quivelId, clock_->bootNow()).proceed) return;
  // The application object is the continuation's context: it outlives every table.
  QPointer<HintSocketTable> self(this);
  // The refresher's shared_ptr is copied into the task, so the blocking refresh can finish even if
  // the table is destroyed meanwhile.
  auto refresh = QtConcurrent::run([refresher = refresher_] { refresher->refreshNow(); });
  thenOn(refresh, QCoreApplication::instance(), [self, quivelId](QFuture<void> done) {
    try {
      // waitForFinished rethrows an exception thrown by refreshNow; that is how a failed refresh
      // is told apart.
      done.waitForFinished();
    } catch (...) {
      return;  // the socket keeps its connection; its next error is judged afresh
    }
    if (!self) return;
    // Only a socket still in the table is reconnected; connect() replaces its connection, and the
    // token provider then reads the refreshed token.
    if (const auto it = self->sockets_.find(quivelId); it != self->sockets_.end()) it->second->transport().connect();
  });
}

}  // namespace orvane::app
