/*
 * Answers true when the standard defaults hold no accepted-terms string, or one that differs from
 * AppState's current version.
 */
#include "app/shell/panel/TermsAcceptance.h"

#include "app/state/AppState.h"

namespace orvane::app::panel {

bool needsTermsAcceptance(const defaults::UserDefaults& defaults) {
  const auto accepted = defaults.string(AppState::acceptedTermsVersionKey);
  return !accepted.value || *accepted.value != AppState::currentTermsVersion;
}

}  // namespace orvane::app::panel
