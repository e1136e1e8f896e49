#pragma once

// The browser sign-in. signIn() opens the service's sign-in page with a PKCE challenge, a fresh
// state and this computer's name; the browser answers with "orvane-desktop://auth/callback?state=
// ...&code=...", which the URL route hands to finishFromURLRoute(). A callback whose state is the
// pending one exchanges the code (once) for the user and tokens, stores the tokens, signs the
// session in, adopts the chosen quivels' owner, then either raises the terms gate or starts sync.
// A newer attempt replaces the pending state, so an older attempt's callback is refused.
//
// Main thread. The exchange and the token write run on the worker pool; the coordinator's
// destruction stops a sign-in that has not come back. Failures are logged, never thrown; the
// session then stays signed out. The host must outlive the coordinator.

#include <QFuture>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/shell/SignInHost.h"
#include "platform/desktop/BrowserOpener.h"
#include "platform/desktop/WebAuthSession.h"

namespace orvane::app {

class AuthCoordinator final : public QObject {
  Q_OBJECT

 public:
  AuthCoordinator(SignInHost& host, desktop::BrowserOpener browser, std::string deviceName);
  ~AuthCoordinator() override;

  // Starts a sign-in and returns at once. A session of an earlier attempt is dropped, not cancelled.
  void signIn();
  // Finishes the pending sign-in with a callback URL; the future ends with the whole sign-in.
  QFuture<void> handleCallback(const QUrl& callback);
  // The URL route's way in: ends the running browser session first, then handleCallback.
  QFuture<void> finishFromURLRoute(const QUrl& callback);

  bool hasSession() const { return session_ != nullptr; }
  const std::optional<std::string>& pendingState() const { return pendingState_; }

 private:
  void sessionEnded(std::optional<QUrl> callback, std::optional<desktop::WebAuthSessionError> error);

  SignInHost& host_;
  const desktop::BrowserOpener browser_;
  const std::string deviceName_;
  std::unique_ptr<desktop::WebAuthSession> session_;
  std::optional<std::string> pendingState_;
  std::optional<std::string> pendingVerifier_;
  std::stop_source stop_;
};

}  // namespace orvane::app
