#pragma once

// Trades the stored refresh token for a new pair, saves it, and shares the outcome with every
// caller that asked meanwhile: one refresh at a time per refresher. When a refresh fails while
// the store now holds another refresh token, the other program rotated it: try once more with
// the stored one.

#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "kit/client/DesktopAuthClient.h"
#include "kit/client/TokenStore.h"

namespace orvane {

class TokenRefresher {
 public:
  using Operation = std::function<AuthResult(const std::string& refreshToken)>;

  TokenRefresher(TokenStore store, Operation operation);
  TokenRefresher(TokenStore store, DesktopAuthClient client);

  // The new user and pair, after the pair was saved. Throws the error that ended the refresh.
  AuthResult refreshNow();

  // The callers waiting for the refresh under way, besides the one that runs it.
  int joinedCallers() const;

 private:
  AuthResult refreshBody() const;
  AuthResult attempt(const std::string& refreshToken) const;

  const TokenStore store_;
  const Operation operation_;
  mutable std::mutex mutex_;  // guards the fields below
  std::optional<std::shared_future<AuthResult>> inFlight_;
  int joined_ = 0;
};

}  // namespace orvane
