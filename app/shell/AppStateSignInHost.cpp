/*
 * Gives the sign-in its synced quivels store over the group defaults, signs the session in, and
 * checks the stored accepted terms version.
 */
#include "app/shell/AppStateSignInHost.h"

namespace orvane::app {

SyncedQuivelsStore AppStateSignInHost::syncedQuivelsStore() const {
  return SyncedQuivelsStore(state_.places().groupDefaults());
}

void AppStateSignInHost::setSignedIn(const std::string& email, const std::string& userId) {
  state_.setSession(Session::signedIn(email, userId));
}

bool AppStateSignInHost::termsNeedAcceptance() const {
  const auto accepted = state_.places().standardDefaults.string(AppState::acceptedTermsVersionKey);
  // Any stored value that is not exactly the current version asks for acceptance again.
  return accepted.value != std::string(AppState::currentTermsVersion);
}

}  // namespace orvane::app
