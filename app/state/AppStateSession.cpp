// The session: restore at launch, terms, sign-out with its clean-up, and the watchdog.

#include <QtConcurrent/QtConcurrentRun>

#include "app/state/AppState.h"
#include "app/state/AppStateLog.h"
#include "app/state/AsyncSteps.h"
#include "app/state/RemovalAnswer.h"
#include "app/state/SyncCoordinator.h"
#include "kit/client/TokenRefresher.h"
#include "kit/sync/SyncedQuivelsStore.h"
#include "kit/transfer/TransferTarget.h"
#include "platform/defaults/DefaultsError.h"

namespace orvane::app {
namespace {

// What the restore found on the worker: no pair, a refreshed one, or the refresh's failure.
struct RestoreResult {
  bool hadTokens = false;
  std::optional<AuthResult> refreshed;
  std::exception_ptr refreshError;
};

// The refresh token was refused: the pair is of no more use.
bool isRejection(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DesktopAuthError& e) {
    return e.kind == DesktopAuthError::Kind::api && e.payload &&
           (e.payload->statusCode == 400 || e.payload->statusCode == 401);
  } catch (...) {
    return false;
  }
}

}  // namespace

QFuture<void> AppState::restoreSession() {
  Completion<> done;
  const auto generation = sessionGeneration_;
  // A refresher of its own, not the REST client's: the restore's refresh is not shared.
  auto restoring = onWorker([tokens = tokenStore_, auth = authClient_] {
    RestoreResult result;
    auto pair = tokens.load();
    if (!pair) return result;
    result.hadTokens = true;
    TokenRefresher refresher(tokens, auth);
    try {
      result.refreshed = refresher.refreshNow();
    } catch (...) {
      result.refreshError = std::current_exception();
    }
    return result;
  });
  thenOn(restoring, this, [this, done, generation](Outcome<RestoreResult> outcome) {
    if (!outcome.ok()) {
      authLog().error("orvane auth: keychain read failed during restore: " + log::errorText(outcome.error));
      return done.finish();
    }
    const auto& result = *outcome.value;
    // A session set meanwhile (a sign-in) wins over what the restore found.
    if (!result.hadTokens || !isCurrent(generation)) return done.finish();
    if (result.refreshed) {
      const auto& user = result.refreshed->user;
      setSession(Session::signedIn(user.email, user.id));
      SyncedQuivelsStore(places_.groupDefaults()).adoptOwner(user.id);
    } else if (isRejection(result.refreshError)) {
      // Cleared on the worker pool, since the keyring may keep the caller waiting; a later sign-in
      // saves its tokens after this clear. The restore ends once it is done.
      tokensForgotten_ = QtConcurrent::run([tokens = tokenStore_, earlier = tokensForgotten_]() mutable {
        earlier.waitForFinished();
        try {
          tokens.clear();
        } catch (...) {
        }
      });
      setSession(Session::signedOut());
      return afterEnd(tokensForgotten_, this, [done] { done.finish(); });
    } else {
      authLog().notice("orvane auth: restore refresh deferred (transient): " + log::errorText(result.refreshError));
      setSession(Session::signedIn(std::string(placeholderAccountName), std::nullopt));
    }
    if (!session_.isSignedIn()) return done.finish();
    afterEnd(startSync(), this, [done] { done.finish(); });
  });
  return done.future();
}

QFuture<void> AppState::acceptTerms() {
  try {
    places_.standardDefaults.set(acceptedTermsVersionKey, json::Value(std::string(currentTermsVersion)));
  } catch (const defaults::DefaultsError& e) {
    authLog().error(std::string("orvane auth: could not store the accepted terms version: ") + e.what());
  }
  setNeedsTermsAcceptance(false);
  return startSync();
}

void AppState::signOut() {
  stopSyncForSignOut();
  setNeedsTermsAcceptance(false);
  // The keyring is read and cleared off the main thread, after the clear of an earlier sign-out.
  tokensForgotten_ = QtConcurrent::run([tokens = tokenStore_, auth = authClient_, earlier = tokensForgotten_]() mutable {
    earlier.waitForFinished();
    std::optional<TokenPair> pair;
    try {
      pair = tokens.load();
    } catch (...) {
    }
    try {
      tokens.clear();
    } catch (...) {
    }
    // Best effort: sign-out waits for nothing the service says.
    if (pair) {
      try {
        auth.logout(pair->refreshToken, pair->accessToken);
      } catch (...) {
      }
    }
  });
  setAvailableQuivels({});
  TransferTargetStore targets(places_.groupDefaults());
  targets.saveDefaultQuivelId(std::nullopt);
  targets.clearSnapshot();
  setSession(Session::signedOut());
}

void AppState::stopSyncForSignOut() {
  const auto oldDomains = activeDomains_;
  const auto oldCoordinators = syncCoordinators_;
  setActiveDomains({});
  setSyncCoordinators({});
  setMaterializedSizeCache({});
  syncPaused_ = false;
  hintSockets_->stopAll();
  for (const auto& [id, coordinator] : oldCoordinators) {
    coordinator->stop();
    retire(id, coordinator);
  }

  // Every quivel the session started, not only the active ones: one still listing has rows and a
  // domain row, one whose add is under way may be mounted once that add lands.
  std::map<std::string, CleanupQuivel> quivels;
  for (const auto& [id, domain] : oldDomains)
    quivels[id] = CleanupQuivel{id, domain, nullptr, std::nullopt, std::nullopt};
  for (const auto& [id, coordinator] : oldCoordinators) {
    auto& quivel = quivels[id];
    if (quivel.id.empty()) {
      const auto& display = coordinator->quivelDisplay();
      quivel = CleanupQuivel{id, fileprovider::Domain{id, display ? display->name : id}, nullptr, std::nullopt,
                             std::nullopt};
    }
    quivel.coordinator = coordinator;
  }
  for (const auto& [id, add] : addsInFlight_) {
    if (add.future.isFinished()) continue;
    auto& quivel = quivels[id];
    if (quivel.id.empty()) quivel = CleanupQuivel{id, add.domain, nullptr, std::nullopt, std::nullopt};
    quivel.add = add.future;
  }
  // A quivel turned off just before: its own wipe is refused once the session changed.
  for (const auto& [id, removal] : removalsInFlight_) {
    auto& quivel = quivels[id];
    if (quivel.id.empty()) quivel = CleanupQuivel{id, removal.domain, nullptr, std::nullopt, std::nullopt};
    if (!quivel.coordinator) quivel.coordinator = removal.coordinator;
    quivel.removal = removal.decided.future();
  }

  Completion<> done;
  setCleanupTask(done.future());
  std::vector<CleanupQuivel> steps;
  for (auto& [id, quivel] : quivels) steps.push_back(std::move(quivel));
  runCleanup(std::move(steps), [done] { done.finish(); });
}

// One quivel after another: its add or removal under way first, then its domain removed, then
// (only once the system let it go) its rows wiped, through its coordinator when it has one, which
// waits for its own kit call first. Then every transfer draft.
void AppState::runCleanup(std::vector<CleanupQuivel> quivels, std::function<void()> done) {
  if (quivels.empty()) {
    thenOn(openSharedSyncDatabase(), this, [this, done](std::shared_ptr<const SyncDatabase> database) {
      if (!database) {
        syncLog().error(
            "orvane sync: no shared SyncDatabase available for account-wide transfer-drafts wipe at sign-out");
        return done();
      }
      thenOn(onWorker([database] { database->wipeAllTransferDrafts(); }), this, [this, done](Outcome<Done> wiped) {
        if (!wiped.ok())
          syncLog().error("orvane sync: account-wide transfer-drafts wipe failed during sign-out: " +
                          log::errorText(wiped.error));
        emit transferDraftsWiped(true);
        done();
      });
    });
    return;
  }
  auto quivel = quivels.front();
  quivels.erase(quivels.begin());
  auto remove = [this, quivel, quivels, done] {
    auto removal = onWorker([manager = domains_, domain = quivel.domain] { return manager->remove(domain, {}); });
    thenOn(removal, this, [this, quivel, quivels, done](Outcome<fileprovider::DomainRemoved> removed) {
      auto next = [this, quivels, done] { runCleanup(quivels, done); };
      if (!RemovalAnswer::letGo(quivel.id, removed)) return next();
      wipeAfterRemoval(quivel.id, quivel.coordinator, next);
    });
  };
  auto afterAdd = [this, quivel, remove] {
    if (quivel.removal)
      whenEnded(*quivel.removal, this, remove);
    else
      remove();
  };
  if (quivel.add)
    whenEnded(*quivel.add, this, afterAdd);
  else
    afterAdd();
}

void AppState::startWatchdog() {
  if (watchdogStarted_) return;
  watchdogStarted_ = true;
  watchdogTimer_ = clock_->startTimer(watchdogInterval, [this] { watchdogTick(); });
}

void AppState::watchdogTick() {
  auto sleepAgain = [this] { watchdogTimer_ = clock_->startTimer(watchdogInterval, [this] { watchdogTick(); }); };
  if (!session_.isSignedIn() || !syncCoordinators_.empty()) return sleepAgain();
  syncLog().notice("orvane sync watchdog: signed in with zero coordinators \u2014 re-driving startSync");
  afterEnd(startSync(), this, sleepAgain);
}

}  // namespace orvane::app
