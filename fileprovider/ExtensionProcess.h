#pragma once

// What every extension instance of one process shares: the service environment, the client
// stack (secure store, sign-in client, token refresher, rate limiter, REST client), the URL
// session and the way each instance watches the network path. The client stack is built once, on
// the first instance's start-up, even when several instances start at once; later instances get
// the same one, so all domains share one request budget and at most one token refresh at a time.
//
// The one injection point of the extension: the program takes the production services, tests
// give the loopback service's environment, an in-memory secure store, a manual path monitor and
// recording stand-ins for the desktop (signal, URL opener, program launcher).
// Owned by shared_ptr; every instance keeps it. Thread-safe.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fileprovider/ContentDownloading.h"
#include "kit/client/APIClient.h"
#include "kit/writeback/WriteBackService.h"
#include "platform/keychain/SecureStore.h"
#include "platform/network/PathMonitoring.h"
#include "platform/url/URL.h"

namespace orvane::extension {

struct ExtensionServices {
  OrvaneEnvironment environment;
  std::shared_ptr<keychain::SecureStore> secureStore;
  std::shared_ptr<http::URLSession> urlSession;
  // A new monitor for each instance.
  std::function<std::shared_ptr<network::PathMonitoring>()> makePathMonitor;
  // Absent: the session's download (sessionDownload).
  ContentDownloading download;
  RateLimiter::Clock rateLimiterClock = std::chrono::steady_clock::now;
  // The largest new version a modification sends; tests lower it instead of writing gigabytes.
  std::int64_t versionSizeLimit = WriteBackService::versionSizeLimit;

  // How the extension reaches the application after staging a Transfer. An empty function does
  // nothing: no signal, no URL opened (false), a launch that completes with an error.

  // Wakes the application: posts a cross-process signal by name (no object, no user info, immediate).
  std::function<void(const std::string& name)> postSignal{};
  // Opens a URL with the desktop's handler; false when nothing was started.
  std::function<bool(const url::URL& url)> openURL{};
  // Starts the program at a path, detached; the completion gets the spawn's error, null on success.
  std::function<void(const std::filesystem::path& program, std::function<void(std::exception_ptr)> completion)>
      openApplication{};
  // The running program's path: its folder holds the application "orvane".
  std::filesystem::path executablePath{};

  // Production: the keyring item the application writes, the shared URL session, the route
  // monitor.
  static ExtensionServices production();
};

class ExtensionProcess {
 public:
  explicit ExtensionProcess(ExtensionServices services)
      : services_(withDownload(std::move(services))),
        webBaseURL_(std::make_shared<const url::URL>(services_.environment.webBaseURL())) {}

  const ExtensionServices& services() const { return services_; }
  const OrvaneEnvironment& environment() const { return services_.environment; }
  // The environment's web address, which canvas placeholders link to.
  const std::shared_ptr<const url::URL>& webBaseURL() const { return webBaseURL_; }

  // The process's client stack, built on the first call.
  std::shared_ptr<const APIClient> sharedAPIClient() const;

 private:
  static ExtensionServices withDownload(ExtensionServices services) {
    if (!services.download) services.download = sessionDownload(services.urlSession);
    return services;
  }

  const ExtensionServices services_;
  const std::shared_ptr<const url::URL> webBaseURL_;

  mutable std::once_flag built_;
  mutable std::shared_ptr<const APIClient> apiClient_;  // set once under built_
};

}  // namespace orvane::extension
