#pragma once

// The desktop services of the preferences in the program: the autostart entry (only for a program
// run from its installation, as the launch's own registration), the standard defaults, the
// notification server on the session bus ("authorized" while one is there, else unknown), the
// settings program of GNOME or KDE started without a shell, and the bundle's version. Main thread.

#include <filesystem>
#include <functional>
#include <memory>

#include "app/screens/preferences/PreferencesServices.h"
#include "platform/desktop/Notifications.h"

namespace orvane::app {

struct SystemPreferencesSettings {
  std::filesystem::path executable;
  std::filesystem::path installedBinDir;
  defaults::UserDefaults standardDefaults;
  std::shared_ptr<desktop::NotificationCenter> notifications;
  std::function<void()> reapplyAppearance;
};

std::shared_ptr<panel::PreferencesServices> systemPreferencesServices(SystemPreferencesSettings settings);

}  // namespace orvane::app
