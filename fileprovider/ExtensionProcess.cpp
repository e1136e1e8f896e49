#include "fileprovider/ExtensionProcess.h"

#include "kit/client/DesktopAuthClient.h"
#include "kit/client/KitInfo.h"
#include "platform/keychain/KeychainSecureStore.h"
#include "platform/network/PathMonitor.h"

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
  // Wired by the program; left as they are, nothing is posted, opened or launched.
  services.postSignal = [](const std::string&) {};
  services.openURL = [](const url::URL&) { return false; };
  services.openApplication = nullptr;
  services.executablePath.clear();
  return services;
}

std::shared_ptr<const APIClient> ExtensionProcess::sharedAPIClient() const {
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
