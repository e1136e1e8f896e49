/*
 * Tests how TokenRefresher trades the stored refresh token for a new pair. The fixture records
 * each token sent to a scripted answer function, which can throw a 401 or a transport error, or
 * arm the next keychain write to fail. The matrix shows at most one retry. A retry reuses the same
 * token after a transport or save failure, and switches to the newer stored token when another
 * process rotated it. A last test runs the network stack to show that concurrent callers share one
 * request.
 */
#include "kit/client/TokenRefresher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "testing/ClientStack.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

const OrvaneUser kUser{"u1", "u1@example.com"};

// A secure store whose next writes can be made to fail.
class FlakyStore final : public keychain::SecureStore {
 public:
  // Each armed failure refuses exactly one write; later writes go through to the in-memory store.
  void set(const std::string& data, const std::string& key) override {
    if (failingSets > 0) {
      --failingSets;
      throw keychain::KeychainError(-25, "write refused");
    }
    inner.set(data, key);
  }
  std::optional<std::string> get(const std::string& key) override { return inner.get(key); }
  void remove(const std::string& key) override { inner.remove(key); }

  int failingSets = 0;
  keychain::InMemorySecureStore inner;
};

DesktopAuthError rejected401() {
  return DesktopAuthError::api(APIErrorPayload{401, std::nullopt, "Unauthorized", "invalid refresh token"});
}

struct Fixture {
  std::shared_ptr<FlakyStore> secure = std::make_shared<FlakyStore>();
  TokenStore store{secure};
  std::vector<std::string> calls;  // refresh tokens sent, in order
  std::function<AuthResult(const std::string&)> answer;

  // The token is recorded before answer runs, so calls lists every attempt even when answer
  // throws.
  TokenRefresher refresher{store, [this](const std::string& token) {
                             calls.push_back(token);
                             return answer(token);
                           }};
  // Every fixture starts with the pair a0/r0 in the keychain.
  Fixture() { store.save({"a0", "r0"}); }
};

TEST(TokenRefresher, RetryMatrix) {
  enum class FirstFailure { none, rejected401, transport, save };
  struct Case {
    std::string what;
    FirstFailure first;
    bool otherProcessRotated;
    std::vector<std::string> expectedCalls;
    bool succeeds;
  } cases[] = {
      {"success", FirstFailure::none, false, {"r0"}, true},
      {"401 with the used token still stored", FirstFailure::rejected401, false, {"r0"}, false},
      {"401 after the other program rotated", FirstFailure::rejected401, true, {"r0", "rOther"}, true},
      {"transport error retries the same token", FirstFailure::transport, false, {"r0", "r0"}, true},
      {"transport error after a rotation uses the stored token", FirstFailure::transport, true, {"r0", "rOther"}, true},
      {"a failed save counts as a failed attempt", FirstFailure::save, false, {"r0", "r0"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // Only the first attempt misbehaves. A rotation is saved before throwing, so a retry can read
    // the newer pair. An armed save failure hits the next keychain write, which follows the
    // successful answer.
    f.answer = [&](const std::string& token) -> AuthResult {
      if (f.calls.size() == 1) {
        if (c.otherProcessRotated) f.store.save({"aOther", "rOther"});
        if (c.first == FirstFailure::rejected401) throw rejected401();
        if (c.first == FirstFailure::transport) throw http::URLError(http::URLError::notConnectedToInternet, "offline");
        if (c.first == FirstFailure::save) f.secure->failingSets = 1;
      }
      // Tokens built from the one sent show which attempt produced the stored result.
      return AuthResult{kUser, TokenPair{"a-new-" + token, "r-new-" + token}};
    };
    if (c.succeeds) {
      AuthResult result = f.refresher.refreshNow();
      const std::string& last = c.expectedCalls.back();
      EXPECT_EQ(result.tokens, (TokenPair{"a-new-" + last, "r-new-" + last}));
      EXPECT_EQ(f.store.load(), result.tokens);
    } else {
      EXPECT_THROW(f.refresher.refreshNow(), DesktopAuthError);
      // A rejected refresh leaves the old pair in the keychain.
      EXPECT_EQ(f.store.load(), (TokenPair{"a0", "r0"}));
    }
    EXPECT_EQ(f.calls, c.expectedCalls);
  }
}

// A timeout followed by a 401 on the retry reports the 401 as an api error, not the first failure.
TEST(TokenRefresher, SecondFailureIsTheOneReported) {
  Fixture f;
  f.answer = [&](const std::string&) -> AuthResult {
    if (f.calls.size() == 1) throw http::URLError(http::URLError::timedOut, "slow");
    throw rejected401();
  };
  try {
    f.refresher.refreshNow();
    FAIL();
  } catch (const DesktopAuthError& e) {
    EXPECT_EQ(e.kind, DesktopAuthError::Kind::api);
  }
  EXPECT_EQ(f.calls.size(), 2u);
}

// Without a stored pair refreshNow throws invalidResponse and never calls the refresh function.
TEST(TokenRefresher, NoStoredPairFailsWithoutACall) {
  Fixture f;
  f.store.clear();
  try {
    f.refresher.refreshNow();
    FAIL();
  } catch (const DesktopAuthError& e) {
    EXPECT_EQ(e.kind, DesktopAuthError::Kind::invalidResponse);
  }
  EXPECT_TRUE(f.calls.empty());
}

// Ten callers run: the first holds the gated request, the other nine join it, and then the gate
// opens. Exactly one request reaches the service, and every caller gets the saved pair.
// Afterwards, two dropped connections make one call fail after its retry. The next call then sends
// a fresh request instead of getting that failure again.
TEST(TokenRefresher, ConcurrentCallersShareOneRefreshAndAFailureIsNotRemembered) {
  test::NetworkFixture f;
  TokenRefresher& refresher = *f.refresher;
  // The service holds the refresh until every other caller has joined it.
  const auto refreshes = f.service.gate("POST", "auth/desktop/refresh");
  constexpr int kCallers = 10;
  std::vector<AuthResult> results(kCallers);
  {
    std::vector<std::jthread> threads;
    threads.emplace_back([&] { results[0] = refresher.refreshNow(); });
    EXPECT_TRUE(refreshes->waitUntilHeld(1));
    for (int i = 1; i < kCallers; ++i) threads.emplace_back([&, i] { results[i] = refresher.refreshNow(); });
    while (refresher.joinedCallers() < kCallers - 1) std::this_thread::yield();
    // Opening only after all nine have joined keeps any caller from starting a request of its own,
    // which the single-arrival check relies on.
    refreshes->open();
  }
  // The jthreads were joined when the block ended, so every result is filled in.
  EXPECT_EQ(refreshes->arrived(), 1);
  const auto saved = f.tokens.load();
  ASSERT_TRUE(saved.has_value());
  for (const auto& r : results) EXPECT_EQ(r.tokens, *saved);

  f.service.script("POST", "auth/desktop/refresh", {.dropConnection = true});
  f.service.script("POST", "auth/desktop/refresh", {.dropConnection = true});
  EXPECT_THROW(refresher.refreshNow(), http::URLError);  // retried once with the same token
  EXPECT_EQ(refreshes->arrived(), 3);
  EXPECT_NE(refresher.refreshNow().tokens, *saved);
  EXPECT_EQ(refreshes->arrived(), 4);
}

}  // namespace
}  // namespace orvane
