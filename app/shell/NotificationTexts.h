#pragma once

// The identifiers, titles, bodies and actions of our notifications. Pure.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/Notifications.h"

namespace orvane::app::notification {

inline constexpr const char* transferReadyCategory = "app.orvane.transfer.ready";
inline constexpr const char* openLinkAction = "app.orvane.transfer.open-link";
inline constexpr const char* copyAgainAction = "app.orvane.transfer.copy-again";
inline constexpr const char* manageAction = "app.orvane.transfer.manage";

inline constexpr const char* urlKey = "url";
inline constexpr const char* shareURLKey = "shareURL";
inline constexpr const char* manageURLKey = "manageURL";

struct Texts {
  std::string title;
  std::string body;
};

// kind: "restored_while_edited", else a version race. finderName as the file manager shows it.
Texts conflictTexts(const std::string& kind, const std::string& finderName);

// Something the file provider could not upload went to the recovery folder: kept is the file (or,
// for a removed quivel, the folder of its files).
Texts recoveryTexts(const std::filesystem::path& kept, bool folder);

// A click for conflicts; the three Transfer actions and a click for Transfer-ready.
std::vector<desktop::NotificationAction> conflictActions();
std::vector<desktop::NotificationAction> transferReadyActions();

}  // namespace orvane::app::notification
