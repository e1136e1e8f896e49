#pragma once

// One round of notifications, each kept under an identifier of its poster's own: all are posted
// at once, and when the server has answered the last, the identifiers it accepted are handed on
// (those it refused are handed to refused first, one by one).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/Notifications.h"

namespace orvane::app {

struct RoundEntry {
  std::string identifier;
  desktop::NotificationRequest request;
};

void postRound(desktop::NotificationCenter& center, const std::vector<RoundEntry>& entries,
               std::function<void(const std::string& identifier)> refused,
               std::function<void(std::vector<std::string> accepted)> answered);

}  // namespace orvane::app
