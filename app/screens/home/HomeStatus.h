#pragma once

// What the home screen's status section shows for a sync status: the line (indicator, title,
// detail) and at most one status card (offline, or paused with Resume or Retry). userPaused tells
// a user's own pause from a failure pause: it picks the card's message and its button. Pure.

#include <chrono>
#include <optional>
#include <string>

#include "app/state/SyncStatus.h"

namespace orvane::app::home {

struct StatusCard {
  std::string symbol;     // "wifi.slash", "pause.fill"
  std::string title;
  std::string message;
  std::string button;     // empty: a card without a button
  friend bool operator==(const StatusCard&, const StatusCard&) = default;
};

struct StatusLine {
  std::string indicator;       // "dot", "spinner" or "ring"
  std::string indicatorColor;  // a palette token: "success" or "textTertiary"
  std::string title;
  std::string detail;
  std::optional<StatusCard> card;
  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

inline constexpr const char* userPauseMessage = "New changes wait on this computer until you resume.";

StatusLine statusLine(const SyncStatus& status, bool userPaused, std::chrono::system_clock::time_point now);

}  // namespace orvane::app::home
