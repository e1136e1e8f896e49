/*
 * Registers the login item at most once, and only when the running executable sits in the
 * installed bin folder. It also recognises a login-item launch from the arguments. The attempt
 * flag is written before registering, so a failed registration is never retried.
 */
#include "app/shell/LoginItemRegistration.h"

#include "platform/log/Log.h"

namespace orvane::app {
namespace {

const log::Logger& launchLog() {
  static const log::Logger instance("app.orvane.desktop", "launch");
  return instance;
}

// Falls back to lexical normalisation when weakly_canonical reports an error, so the paths can
// still be compared.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

}  // namespace

void registerLoginItemIfNeeded(const defaults::UserDefaults& standard, const std::filesystem::path& executable,
                               const std::filesystem::path& installedBinDir, desktop::LoginItem& loginItem) {
  // Only a stored true stops the attempt; an unset flag lets it go ahead.
  if (standard.boolean(loginItemAttemptKey).value == true) return;
  if (!runsFromInstallation(executable, installedBinDir)) return;
  try {
    standard.set(loginItemAttemptKey, true);
  } catch (const std::exception& e) {
    // Without the flag the attempt would repeat at every launch.
    launchLog().error(std::string("orvane launch: login item auto-registration failed: ") + e.what());
    return;
  }
  try {
    // A registration error is only logged; the flag is already set, so there is no retry.
    loginItem.registerItem();
    launchLog().notice("orvane launch: login item auto-registered (status " +
                    std::to_string(static_cast<int>(loginItem.status())) + ")");
  } catch (const std::exception& e) {
    launchLog().error(std::string("orvane launch: login item auto-registration failed: ") + e.what());
  }
}

bool runsFromInstallation(const std::filesystem::path& executable, const std::filesystem::path& installedBinDir) {
  // Compares the executable's folder (for /opt/x/bin/app that is /opt/x/bin) with the resolved
  // install folder.
  return resolved(executable).parent_path() == resolved(installedBinDir);
}

bool isLaunchedAsLoginItem(const QStringList& arguments) {
  // mid(1) drops the program name, so only the real arguments are searched.
  return arguments.mid(1).contains(QString::fromLatin1(desktop::loginItemArgument));
}

}  // namespace orvane::app
