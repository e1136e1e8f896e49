/*
 * Small pure mappings for the preferences screen: login-item and notification states to on/off and
 * labels, the appearance cycle, the account line and its initial, and the desktop's notification
 * settings command.
 */
#include "app/screens/preferences/PreferencesRules.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace orvane::app::panel {

bool launchAtLoginIsOn(desktop::LoginItemStatus status) {
  // A login item awaiting approval counts as on.
  return status == desktop::LoginItemStatus::enabled || status == desktop::LoginItemStatus::requiresApproval;
}

std::string notificationStatusLabel(NotificationAuthorization status) {
  switch (status) {
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional:
    case NotificationAuthorization::ephemeral: return "Allowed";
    case NotificationAuthorization::denied: return "Denied";
    case NotificationAuthorization::notDetermined: return "Not requested";
    case NotificationAuthorization::other: break;
  }
  // Reached by other and by any value outside the enum.
  return "Unknown";
}

NotificationAuthorization notificationAuthorizationWith(bool serverOnBus) {
  // Without a notification server the state is other, which labels as Unknown rather than Denied.
  return serverOnBus ? NotificationAuthorization::authorized : NotificationAuthorization::other;
}

std::string appearanceLabel(AppearanceSetting setting) {
  switch (setting) {
    case AppearanceSetting::light: return "Light";
    case AppearanceSetting::dark: return "Dark";
    case AppearanceSetting::system: break;
  }
  return "Automatic";
}

AppearanceSetting nextAppearance(AppearanceSetting setting) {
  switch (setting) {
    case AppearanceSetting::system: return AppearanceSetting::light;
    case AppearanceSetting::light: return AppearanceSetting::dark;
    case AppearanceSetting::dark: break;
  }
  // Cycles system, light, dark, then back to system.
  return AppearanceSetting::system;
}

std::string accountLine(const std::optional<std::string>& email) { return email ? *email : "Signed in"; }

std::string accountInitial(const std::string& line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "?";
  const auto last = line.find_last_not_of(" \t");
  // Only spaces and tabs are trimmed; substr takes first through last inclusive.
  const QString trimmed = QString::fromStdString(line.substr(first, last - first + 1));
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
  const qsizetype end = graphemes.toNextBoundary();
  // Takes the first grapheme, so a letter with a combining mark stays whole; " ada@x" gives "A",
  // and a blank line gives "?" above.
  return trimmed.left(end < 0 ? trimmed.size() : end).toUpper().toStdString();
}

std::optional<std::vector<std::string>> notificationSettingsCommand(const std::string& currentDesktops) {
  // Empty entries are skipped and the first GNOME or KDE entry wins, compared case-sensitively:
  // "ubuntu:GNOME" gives the GNOME command.
  const QStringList desktops = QString::fromStdString(currentDesktops).split(u':', Qt::SkipEmptyParts);
  for (const QString& desktop : desktops) {
    if (desktop == u"GNOME") return std::vector<std::string>{"gnome-control-center", "notifications"};
    if (desktop == u"KDE") return std::vector<std::string>{"systemsettings", "kcm_notifications"};
  }
  return std::nullopt;
}

}  // namespace orvane::app::panel
