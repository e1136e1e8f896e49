/*
 * Builds the preferences' desktop services from the settings: the autostart entry, the defaults,
 * the appearance hook, a deferred notification-availability read, the desktop name, a detached
 * program launcher and the bundle's version string.
 */
#include "app/shell/SystemPreferencesServices.h"

#include <QProcess>
#include <QPromise>
#include <QTimer>

#include "app/shell/LoginItemRegistration.h"
#include "kit/client/KitInfo.h"
#include "platform/bundle/Bundle.h"

namespace orvane::app {

std::shared_ptr<panel::PreferencesServices> systemPreferencesServices(SystemPreferencesSettings settings) {
  auto services = std::make_shared<panel::PreferencesServices>();
  // Outside an installation loginItem keeps its default.
  if (runsFromInstallation(settings.executable, settings.installedBinDir))
    services->loginItem = desktop::LoginItem::autostart(settings.installedBinDir / settings.executable.filename());
  services->standardDefaults = settings.standardDefaults;
  services->reapplyAppearance = std::move(settings.reapplyAppearance);
  // The returned future is settled by a zero-delay timer. The promise is held by a shared pointer
  // so it lives until that timer fires. A null center counts as unavailable.
  services->notificationAuthorization = [center = settings.notifications] {
    // Answered on a later turn of the event loop, as a permission read is.
    auto promise = std::make_shared<QPromise<panel::NotificationAuthorization>>();
    auto future = promise->future();
    promise->start();
    QTimer::singleShot(0, [promise, center] {
      promise->addResult(panel::notificationAuthorizationWith(center && center->isAvailable()));
      promise->finish();
    });
    return future;
  };
  // Read once, when the services are built; an unset variable gives an empty string.
  services->currentDesktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString();
  services->startProgram = [](const std::string& program, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const auto& argument : arguments) list.push_back(QString::fromStdString(argument));
    // No shell is involved, so each argument reaches the program as given; the result says whether
    // it started.
    return QProcess::startDetached(QString::fromStdString(program), list);
  };
  services->version = BundleVersion::displayString(bundle::Bundle::main());
  return services;
}

}  // namespace orvane::app
