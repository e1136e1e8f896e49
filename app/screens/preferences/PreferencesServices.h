#pragma once

// What the preferences screen uses of the desktop, handed to the panel model once by the
// application (tests give fakes). Every member may be empty: the screen then shows the plain state
// (launch at login not found, appearance not stored, notifications not requested) and its action
// does nothing.

#include <QFuture>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/preferences/PreferencesRules.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/LoginItem.h"

namespace orvane::app::panel {

struct PreferencesServices {
  // The autostart entry; none in a build tree (launch at login reads "not found").
  std::shared_ptr<desktop::LoginItem> loginItem;
  // Shows where the user approves a login item. This desktop never asks for approval.
  std::function<void()> openLoginItemSettings;
  // The standard defaults, where "appearancePreference" lives.
  std::optional<defaults::UserDefaults> standardDefaults;
  // Paints the application in the stored appearance at once.
  std::function<void()> reapplyAppearance;
  // The notification permission, answered on the main thread.
  std::function<QFuture<NotificationAuthorization>()> notificationAuthorization;
  // XDG_CURRENT_DESKTOP, which picks the notification settings program.
  std::string currentDesktops;
  // Starts a program with arguments, without a shell; false when it could not start.
  std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> startProgram;
  // "1.2.0 (345)", as the version of the footer reads.
  std::string version;
  // Measures a quivel's downloaded files; unset: the panel model's measure.
  std::function<QFuture<std::optional<std::string>>(const std::string& quivelId)> sizeLabel;
};

}  // namespace orvane::app::panel
