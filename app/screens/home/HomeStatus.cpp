/*
 * Maps each SyncStatus kind to the status line and optional card that the home screen shows; only
 * the paused and offline kinds carry a card.
 */
#include "app/screens/home/HomeStatus.h"

#include "app/shell/panel/UpdatedLabel.h"

namespace orvane::app::home {

StatusLine statusLine(const SyncStatus& status, bool userPaused, std::chrono::system_clock::time_point now) {
  switch (status.kind) {
    case SyncStatus::Kind::upToDate:
      return {"dot", "success", "Everything is up to date", panel::updatedLabel(status.lastSyncedAt, now), std::nullopt};
    case SyncStatus::Kind::paused:
      return {"dot", "textTertiary", "Sync paused", status.reason,
              StatusCard{"pause.fill", "Sync is paused", userPaused ? userPauseMessage : status.reason,
                         userPaused ? "Resume" : "Retry"}};
    case SyncStatus::Kind::syncing:
      return {"spinner", "textTertiary", "Syncing\u2026", "", std::nullopt};
    case SyncStatus::Kind::waitingForConnection:
      return {"ring", "textTertiary", "Waiting for connection", "Waiting for network",
              StatusCard{"wifi.slash", "You're offline",
                         "Local changes are queued and sync automatically when you're back online.", ""}};
  }
  // Only a kind outside the enum gets here, and it shows an empty line.
  return {};
}

}  // namespace orvane::app::home
