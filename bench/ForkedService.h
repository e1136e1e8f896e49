#pragma once

// The loopback service in a forked child, so that its memory and CPU stay out of what a benchmark
// measures, and a signed-in client stack that talks to it. Build the ForkedService first thing in
// main: the fork must happen before this process starts any thread.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "kit/client/APIClient.h"
#include "kit/client/DesktopAuthClient.h"
#include "platform/keychain/SecureStore.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::bench {

[[noreturn]] void fail(const std::string& message);
std::string systemError(const std::string& what);
// Drops the log, which would bury the result and any failure on stderr.
void discardLog();

struct ServiceInfo {
  int port = 0;
  TokenPair tokens;
};

class ForkedService {
 public:
  // seed runs in the child: it sets the service up and returns a signed-in token pair.
  explicit ForkedService(const std::function<TokenPair(testing::FakeService&)>& seed);
  // Stops the child and reaps it, killing it when it does not leave in time.
  ~ForkedService();
  ForkedService(const ForkedService&) = delete;
  ForkedService& operator=(const ForkedService&) = delete;

  // Waits at most a minute for the child to report its port.
  const ServiceInfo& info();

 private:
  pid_t child_ = -1;
  int report_ = -1;
  int lifeline_ = -1;
  std::unique_ptr<ServiceInfo> info_;
};

// The client stack of one signed-in process, with a bucket large enough that it never waits. The
// request log is dropped, since it would bury the result and any failure on stderr.
struct ClientStack {
  explicit ClientStack(const ServiceInfo& info);

  std::shared_ptr<keychain::InMemorySecureStore> secure;
  TokenStore tokens;
  std::shared_ptr<http::URLSession> session;
  OrvaneEnvironment environment;
  DesktopAuthClient auth;
  std::shared_ptr<TokenRefresher> refresher;
  std::shared_ptr<RateLimiter> limiter;
  std::shared_ptr<const APIClient> api;
};

}  // namespace orvane::bench
