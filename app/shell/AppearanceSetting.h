#pragma once

// The user's appearance choice, stored as "system", "light" or "dark" under "appearancePreference"
// in the standard defaults. "system" follows the desktop's colour scheme (the settings portal);
// anything unrecognised reads as system and is not rewritten. Pure.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

enum class AppearanceSetting { system, light, dark };

inline constexpr const char* appearancePreferenceKey = "appearancePreference";

AppearanceSetting appearanceSettingFrom(const std::optional<std::string>& stored);
std::string_view rawValue(AppearanceSetting setting);
// Whether the application paints dark, given the desktop's own choice.
bool isDark(AppearanceSetting setting, bool desktopDark);

// What paints dark: the panel follows the user's choice; the tray logo sits on the desktop's own
// top bar, so it follows the desktop's colour scheme whatever the user chose for the panel.
struct ShellDarkness {
  bool panel = false;
  bool trayLogo = false;
  friend bool operator==(const ShellDarkness&, const ShellDarkness&) = default;
};
ShellDarkness shellDarkness(AppearanceSetting setting, bool desktopDark);

}  // namespace orvane::app
