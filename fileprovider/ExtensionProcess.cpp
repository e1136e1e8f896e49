/*
 * Builds the production services for the extension process and, once per process, the shared
 * client stack. sharedAPIClient() puts the token store, sign-in client, refresher and rate limiter
 * into one client on the first call, and every later caller gets that same pointer.
 */
#include "fileprovider/ExtensionProcess.h"

#include "fileprovider/ExtensionLog.h"
#include "kit/client/DesktopAuthClient.h"
#include "kit/client/KitInfo.h"
#include "platform/distributed/NotificationCenter.h"
#include "platform/keychain/KeychainSecureStore.h"
#include "platform/network/PathMonitor.h"
#include "platform/workspace/Workspace.h"

namespace orvane::extension {

ExtensionServices ExtensionServices::production() {
  ExtensionServices services{
      OrvaneEnvironment::production(),
      std::make_shared<keychain::KeychainSecureStore>("app.orvane.desktop",
                                                      std::string(OrvaneIdentifiers::keychainAccessGroup)),
      http::URLSession::shared(),
      [] { return std::make_shared<network::PathMonitor>(); },
      {},
  };
  // A failed post is only logged and swallowed, so waking the application never throws from the
  // signal.
  services.postSignal = [](const std::string& name) {
    try {
      distributed::NotificationCenter::forAppGroup(OrvaneIdentifiers::appGroup).post(name);
    } catch (const std::exception& error) {
      extensionLog().error(std::string("orvane fileprovider: signal not posted: ") + error.what());
    }
  };
  services.openURL = [](const url::URL& url) { return workspace::Workspace().openURL(url); };
  services.openApplication = [](const std::filesystem::path& program, std::function<void(std::exception_ptr)> done) {
    workspace::Workspace().openApplication(program, done);
  };
  // read_symlink with an error_code never throws; if /proc/self/exe is unreadable the path stays
  // empty, "orvane" alone is then relative, and wakeContainingApp skips the launch.
  std::error_code unreadable;
  services.executablePath = std::filesystem::read_symlink("/proc/self/exe", unreadable);
  return services;
}

std::shared_ptr<const APIClient> ExtensionProcess::sharedAPIClient() const {
  // Concurrent first callers wait until the build ends; if the lambda throws, the flag stays unset
  // and the next call builds again.
  std::call_once(built_, [this] {
    TokenStore tokens(services_.secureStore);
    DesktopAuthClient auth(services_.environment, services_.urlSession);
    auto refresher = std::make_shared<TokenRefresher>(tokens, auth);
    auto limiter = std::make_shared<RateLimiter>(60, 20, services_.rateLimiterClock);
    apiClient_ = std::make_shared<const APIClient>(services_.environment, services_.urlSession, tokens, refresher,
                                                   limiter);
  });
  return apiClient_;
}

}  // namespace orvane::extension
