#pragma once

// The status dot over the tray icon and the icon's strength: which dot and alpha the session, the
// primary sync status and the current Transfer give. Pure.

#include <optional>
#include <string>

namespace orvane::app {

enum class StatusDotColor { amber, gray, green };

struct StatusDot {
  enum class Kind { solid, none, hollow, pulsing };
  Kind kind = Kind::none;
  StatusDotColor color = StatusDotColor::gray;  // read only for solid

  static StatusDot solid(StatusDotColor c) { return {Kind::solid, c}; }
  static StatusDot none() { return {}; }
  static StatusDot hollow() { return {Kind::hollow}; }
  static StatusDot pulsing() { return {Kind::pulsing}; }

  friend bool operator==(const StatusDot& a, const StatusDot& b) {
    return a.kind == b.kind && (a.kind != Kind::solid || a.color == b.color);
  }
};

// What the current Transfer adds to the icon.
enum class StatusDotOverride { idle, transferInProgress, transferFinished };

// The primary quivel's sync status as the icon reads it. `pausedText` is "Paused" for the user's
// pause, else the error that stopped sync.
struct DotSyncStatus {
  enum class Case { upToDate, paused, syncing, waitingForConnection };
  Case state = Case::upToDate;
  std::string pausedText;
};

struct StatusIconLook {
  StatusDot dot;
  double iconAlpha = 1.0;
  friend bool operator==(const StatusIconLook&, const StatusIconLook&) = default;
};

// status: none when no quivel is synced (no primary coordinator).
StatusIconLook statusDot(bool signedIn, const std::optional<DotSyncStatus>& status, StatusDotOverride override);

}  // namespace orvane::app
