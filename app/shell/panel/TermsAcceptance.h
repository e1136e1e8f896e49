#pragma once

// Whether the user still has to accept the current Terms of Service on this computer: true when
// the standard defaults hold no string under "acceptedTermsVersion", or one that is not exactly the
// current version. Consulted only at the end of a browser sign-in. Reads never throw.

#include "platform/defaults/UserDefaults.h"

namespace orvane::app::panel {

bool needsTermsAcceptance(const defaults::UserDefaults& defaults);

}  // namespace orvane::app::panel
