#pragma once

// A client stack against the loopback service, signed in as one user; shared by the network tests.

#include <memory>

#include "kit/client/APIClient.h"
#include "kit/client/DesktopAuthClient.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::test {

struct FrozenClock {
  RateLimiter::TimePoint now{};
};

struct NetworkFixture {
  // burst: the permits the test may use; the bucket never refills.
  explicit NetworkFixture(int burst = 20) : burst(burst) {
    service.addUser("u1", "u1@example.com");
    service.addQuivel("u1", "q1", "Acme", "acme");
    tokens.save(service.signIn("u1"));
  }

  const int burst;
  testing::FakeService service;
  std::shared_ptr<keychain::InMemorySecureStore> secure = std::make_shared<keychain::InMemorySecureStore>();
  TokenStore tokens{secure};
  std::shared_ptr<http::URLSession> session = std::make_shared<http::URLSession>();
  OrvaneEnvironment environment = OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL());
  DesktopAuthClient auth{environment, session};
  std::shared_ptr<TokenRefresher> refresher = std::make_shared<TokenRefresher>(tokens, auth);
  // The clock stands still, so the bucket only ever shrinks: its level counts the permits taken.
  FrozenClock clock;
  std::shared_ptr<RateLimiter> limiter = std::make_shared<RateLimiter>(
      60, burst, [this] { return clock.now; }, [](std::chrono::nanoseconds) {});
  APIClient client{environment, session, tokens, refresher, limiter};

  int permitsTaken() const { return static_cast<int>(burst - limiter->availablePermits() + 0.5); }
};

}  // namespace orvane::test
