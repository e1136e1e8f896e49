/*
 * Picks the dot and the icon alpha in a fixed order: signed out first, then the Transfer override,
 * then the sync status.
 */
#include "app/shell/StatusDot.h"

namespace orvane::app {

StatusIconLook statusDot(bool signedIn, const std::optional<DotSyncStatus>& status, StatusDotOverride override) {
  if (!signedIn) return {StatusDot::none(), 0.4};
  if (override == StatusDotOverride::transferInProgress) return {StatusDot::pulsing(), 1.0};
  if (override == StatusDotOverride::transferFinished) return {StatusDot::solid(StatusDotColor::green), 1.0};
  if (!status) return {StatusDot::none(), 1.0};
  switch (status->state) {
    case DotSyncStatus::Case::upToDate:
    case DotSyncStatus::Case::syncing: return {StatusDot::none(), 1.0};
    case DotSyncStatus::Case::paused:
      // Only the user's pause, whose text is exactly "Paused", gives the dimmed gray dot. Any
      // other text is an error and gives amber at full strength.
      if (status->pausedText == "Paused") return {StatusDot::solid(StatusDotColor::gray), 0.65};
      return {StatusDot::solid(StatusDotColor::amber), 1.0};
    case DotSyncStatus::Case::waitingForConnection: return {StatusDot::hollow(), 0.65};
  }
  return {StatusDot::none(), 1.0};
}

}  // namespace orvane::app
