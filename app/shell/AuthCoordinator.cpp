/*
 * Runs the browser sign-in with PKCE. signIn records a fresh state and verifier and starts a web
 * auth session. The callback comes either from that session ending or from the URL route, and
 * handleCallback checks its state, then takes and clears the pending pair. It exchanges the code
 * on the worker pool and applies the result on this object's thread: the signed-in session and the
 * quivel owner, then the terms gate or the start of sync. Destroying the coordinator requests a
 * stop for an exchange still under way.
 */
#include "app/shell/AuthCoordinator.h"

#include <QPointer>
#include <QUrlQuery>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "app/state/AppStateLog.h"
#include "app/state/AsyncSteps.h"
#include "kit/client/PKCE.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

// The first item of that name, with its value; an item without "=" has none.
std::optional<std::string> firstQueryValue(const QUrl& url, const QString& name) {
  // The query stays fully encoded so that an encoded "&" or "=" inside a value cannot split it;
  // the name and value are decoded only after splitting, so "a=1&code=x%26y" gives code "x&y".
  const QString query = url.query(QUrl::FullyEncoded);
  if (query.isEmpty()) return std::nullopt;
  for (const QString& part : query.split('&')) {
    const auto equals = part.indexOf('=');
    const QString key = equals < 0 ? part : part.left(equals);
    if (QUrl::fromPercentEncoding(key.toUtf8()) != name) continue;
    // A bare "code" without "=" counts as having no value.
    if (equals < 0) return std::nullopt;
    return QUrl::fromPercentEncoding(part.mid(equals + 1).toUtf8()).toStdString();
  }
  return std::nullopt;
}

// An already-finished future for the early returns, so callers can always wait on the result.
QFuture<void> finished() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

}  // namespace

AuthCoordinator::AuthCoordinator(SignInHost& host, desktop::BrowserOpener browser,
                                 std::string deviceName)
    : host_(host), browser_(std::move(browser)), deviceName_(std::move(deviceName)) {}

// The stop reaches the exchange through the token it captured.
AuthCoordinator::~AuthCoordinator() { stop_.request_stop(); }

void AuthCoordinator::signIn() {
  const PKCE pkce = PKCE::generate();
  const std::string state = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  const url::URL page = host_.environment().authorizeURL(pkce.challenge, state, deviceName_);
  pendingState_ = state;
  pendingVerifier_ = pkce.verifier;
  // Replacing session_ drops any earlier attempt's session, and the new state and verifier replace
  // the old ones.
  session_ = std::make_unique<desktop::WebAuthSession>(
      browser_, QUrl(QString::fromStdString(page.string())),
      [self = QPointer(this)](std::optional<QUrl> callback, std::optional<desktop::WebAuthSessionError> error) {
        if (self) self->sessionEnded(std::move(callback), std::move(error));
      });
  session_->start();
}

void AuthCoordinator::sessionEnded(std::optional<QUrl> callback, std::optional<desktop::WebAuthSessionError> error) {
  // The session is dropped before the callback is handled, so hasSession is already false while it
  // runs.
  session_.reset();
  if (error) {
    // A login the user cancelled is not logged.
    if (error->kind != desktop::WebAuthSessionError::Kind::canceledLogin) {
      authLog().error("orvane auth: web auth session failed: " + error->message);
    }
    return;
  }
  if (callback) (void)handleCallback(*callback);
}

QFuture<void> AuthCoordinator::finishFromURLRoute(const QUrl& callback) {
  if (session_) {
    // The browser session is ended before the callback is handled, so only the route's callback
    // completes the sign-in.
    session_->cancel();
    session_.reset();
  }
  return handleCallback(callback);
}

QFuture<void> AuthCoordinator::handleCallback(const QUrl& callback) {
  if (!pendingState_ || !pendingVerifier_) {
    authLog().notice("orvane auth: callback received with no pending sign-in \u2014 ignoring");
    return finished();
  }
  const auto code = firstQueryValue(callback, "code");
  const auto state = firstQueryValue(callback, "state");
  // On a mismatch the pending pair stays, so the matching callback can still finish the sign-in
  // later.
  if (!code || !state || *state != *pendingState_) {
    authLog().notice("orvane auth: state mismatch or missing code \u2014 aborting");
    return finished();
  }
  const std::string verifier = *pendingVerifier_;
  // Cleared before the exchange, so a repeated callback finds no pending sign-in and the code is
  // exchanged only once.
  pendingState_.reset();
  pendingVerifier_.reset();

  auto signedIn = QtConcurrent::run([client = host_.authClient(), tokens = host_.tokenStore(), code = *code, verifier,
                                     stop = stop_.get_token(), forgotten = host_.tokensForgotten()]() mutable {
    AuthResult result = client.exchange(code, verifier, stop);
    forgotten.waitForFinished();  // a sign-out's clear still under way would take these tokens too
    tokens.save(result.tokens);
    return result.user;
  });
  // The rest runs on this object's thread once the exchange is done.
  return thenOn(signedIn, this, [this](QFuture<OrvaneUser> done) {
    OrvaneUser user;
    try {
      user = done.result();
    } catch (...) {
      authLog().error("orvane auth: exchange failed: " + log::errorText(std::current_exception()));
      return;
    }
    host_.setSignedIn(user.email, user.id);
    // The quivels' owner is adopted only after the session has been signed in.
    host_.syncedQuivelsStore().adoptOwner(user.id);
    if (host_.termsNeedAcceptance()) {
      // With the terms gate raised, sync does not start here.
      host_.setNeedsTermsAcceptance(true);
      return;
    }
    host_.startSync();
  });
}

}  // namespace orvane::app
