#pragma once

// What one quivel's sync coordinator tells the user: up to date (with the time of the last
// successful pull, if any), paused (by the user, or held by an error message), syncing, or waiting
// for a connection. A plain value; two statuses are equal when case and value are equal.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <QMetaType>

namespace orvane::app {

struct SyncStatus {
  enum class Kind { upToDate, paused, syncing, waitingForConnection };

  // The reason of a pause the user asked for; any other paused reason is an error message.
  static constexpr std::string_view userPauseText = "Paused";

  static SyncStatus upToDate(std::optional<std::chrono::system_clock::time_point> lastSyncedAt = std::nullopt) {
    return SyncStatus{Kind::upToDate, lastSyncedAt, {}};
  }
  static SyncStatus paused(std::string reason) { return SyncStatus{Kind::paused, std::nullopt, std::move(reason)}; }
  static SyncStatus syncing() { return SyncStatus{Kind::syncing, std::nullopt, {}}; }
  static SyncStatus waitingForConnection() { return SyncStatus{Kind::waitingForConnection, std::nullopt, {}}; }

  bool isUserPause() const { return kind == Kind::paused && reason == userPauseText; }

  Kind kind = Kind::upToDate;
  std::optional<std::chrono::system_clock::time_point> lastSyncedAt;  // with upToDate only
  std::string reason;                                                  // with paused only

  // The named constructors leave the other case's value empty, so field equality is case equality.
  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

}  // namespace orvane::app

Q_DECLARE_METATYPE(orvane::app::SyncStatus)
