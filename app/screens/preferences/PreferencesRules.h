#pragma once

// The preferences screen's small decisions, pure so they are tested without a window: the account
// line and its initial, the appearance button's labels and cycle, launch at login's on or off, the
// notification label, and which settings program shows the desktop's notification settings.

#include <optional>
#include <string>
#include <vector>

#include "app/shell/AppearanceSetting.h"
#include "platform/desktop/LoginItem.h"

namespace orvane::app::panel {

// On while enabled or waiting for approval.
bool launchAtLoginIsOn(desktop::LoginItemStatus status);

// The notification permission. On this desktop a notification server on the bus is "authorized";
// the others are the platform's values, kept for the labels.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral, other };
// The permission read from whether a notification server is on the bus: "authorized" with one. No
// server is no refusal (the freedesktop protocol has none to give), so it is "other", not "denied".
NotificationAuthorization notificationAuthorizationWith(bool serverOnBus);
// "Allowed", "Denied", "Not requested" or "Unknown".
std::string notificationStatusLabel(NotificationAuthorization status);

// "Automatic", "Light" or "Dark".
std::string appearanceLabel(AppearanceSetting setting);
// system -> light -> dark -> system.
AppearanceSetting nextAppearance(AppearanceSetting setting);

// The session's e-mail, or "Signed in" without one.
std::string accountLine(const std::optional<std::string>& email);
// The line's first character after leading and trailing spaces and tabs, upper-cased; "?" when
// nothing is left. A character is a whole grapheme ("é" stays one, upper-cased "É").
std::string accountInitial(const std::string& line);

// The program and arguments that open the desktop's notification settings, by XDG_CURRENT_DESKTOP
// (a colon-separated list): GNOME's or KDE's settings; none for other desktops.
std::optional<std::vector<std::string>> notificationSettingsCommand(const std::string& currentDesktops);

}  // namespace orvane::app::panel
