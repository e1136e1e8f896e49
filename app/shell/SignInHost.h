#pragma once

// What the browser sign-in needs of the central state: the service it signs in to, where the
// tokens go, and the session it sets. AppState implements it. Main thread, except the values
// handed out (client, token store), which the sign-in uses on a worker thread.

#include <QFuture>

#include <string>

#include "kit/client/DesktopAuthClient.h"
#include "kit/client/OrvaneEnvironment.h"
#include "kit/client/TokenStore.h"
#include "kit/sync/SyncedQuivelsStore.h"

namespace orvane::app {

class SignInHost {
 public:
  virtual ~SignInHost() = default;

  virtual OrvaneEnvironment environment() const = 0;
  virtual DesktopAuthClient authClient() const = 0;
  virtual TokenStore tokenStore() const = 0;
  // Ends when the last sign-out's tokens are cleared: the sign-in's tokens are saved after it.
  virtual QFuture<void> tokensForgotten() const { return QtFuture::makeReadyFuture(); }
  // The chosen quivels over the application-group defaults.
  virtual SyncedQuivelsStore syncedQuivelsStore() const = 0;

  // The session setter: signed in as that user; notifies only on a change.
  virtual void setSignedIn(const std::string& email, const std::string& userId) = 0;
  // Whether the current terms still wait for the user's acceptance (the standard defaults).
  virtual bool termsNeedAcceptance() const = 0;
  virtual void setNeedsTermsAcceptance(bool needed) = 0;
  virtual void startSync() = 0;
};

}  // namespace orvane::app
