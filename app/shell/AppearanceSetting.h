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

}  // namespace orvane::app
