#pragma once

// The browser sign-in's host over the central state: its environment, auth client and token store,
// the chosen quivels over its group defaults, its session and terms flag, and its start of sync.
// Main thread; the state must outlive the host.

#include "app/shell/SignInHost.h"
#include "app/state/AppState.h"

namespace orvane::app {

class AppStateSignInHost final : public SignInHost {
 public:
  explicit AppStateSignInHost(AppState& state) : state_(state) {}

  OrvaneEnvironment environment() const override { return state_.environment(); }
  DesktopAuthClient authClient() const override { return state_.authClient(); }
  TokenStore tokenStore() const override { return state_.tokenStore(); }
  QFuture<void> tokensForgotten() const override { return state_.tokensForgotten(); }
  SyncedQuivelsStore syncedQuivelsStore() const override;
  void setSignedIn(const std::string& email, const std::string& userId) override;
  bool termsNeedAcceptance() const override;
  void setNeedsTermsAcceptance(bool needed) override { state_.setNeedsTermsAcceptance(needed); }
  void startSync() override { (void)state_.startSync(); }

 private:
  AppState& state_;
};

}  // namespace orvane::app
