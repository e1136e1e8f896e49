/*
 * Turns the stored appearance string into the setting and back, and decides what paints dark: an
 * explicit light or dark choice decides the panel, while "system" and the tray logo follow the
 * desktop.
 */
#include "app/shell/AppearanceSetting.h"

namespace orvane::app {

AppearanceSetting appearanceSettingFrom(const std::optional<std::string>& stored) {
  if (stored == "light") return AppearanceSetting::light;
  if (stored == "dark") return AppearanceSetting::dark;
  // A missing value or any other string reads as system.
  return AppearanceSetting::system;
}

std::string_view rawValue(AppearanceSetting setting) {
  switch (setting) {
    case AppearanceSetting::light: return "light";
    case AppearanceSetting::dark: return "dark";
    case AppearanceSetting::system: break;
  }
  // Also reached by the system case after the switch.
  return "system";
}

bool isDark(AppearanceSetting setting, bool desktopDark) {
  switch (setting) {
    case AppearanceSetting::light: return false;
    case AppearanceSetting::dark: return true;
    case AppearanceSetting::system: break;
  }
  return desktopDark;
}

ShellDarkness shellDarkness(AppearanceSetting setting, bool desktopDark) {
  // Example: the dark setting on a light desktop gives a dark panel and a light tray logo.
  return {.panel = isDark(setting, desktopDark), .trayLogo = desktopDark};
}

}  // namespace orvane::app
