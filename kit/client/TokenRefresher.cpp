/*
 * Runs one token refresh at a time. The first caller of refreshNow runs the refresh and publishes
 * its result through a shared future, and callers that arrive meanwhile wait on that same future.
 * refreshBody loads the stored pair, calls the operation with its refresh token and saves the new
 * pair, trying once more when the first attempt fails.
 */
#include "kit/client/TokenRefresher.h"

namespace orvane {

TokenRefresher::TokenRefresher(TokenStore store, Operation operation)
    : store_(std::move(store)), operation_(std::move(operation)) {}

TokenRefresher::TokenRefresher(TokenStore store, DesktopAuthClient client)
    : TokenRefresher(std::move(store), [client = std::move(client)](const std::string& refreshToken) {
        return client.refresh(refreshToken);
      }) {}

AuthResult TokenRefresher::refreshNow() {
  std::promise<AuthResult> promise;
  {
    std::unique_lock lock(mutex_);
    // A refresh is already under way, so this caller copies its future, counts itself and waits
    // without holding the lock.
    if (inFlight_) {
      auto joined = *inFlight_;
      ++joined_;
      lock.unlock();
      struct Leave {
        TokenRefresher& refresher;
        // Runs on every way out, including when get() rethrows the refresh's exception, so joined_
        // is always decremented.
        ~Leave() {
          std::lock_guard relock(refresher.mutex_);
          --refresher.joined_;
        }
      } leave{*this};
      return joined.get();
    }
    inFlight_ = promise.get_future().share();
  }
  // The creator runs the refresh outside the lock, so others can join while it is under way.
  try {
    promise.set_value(refreshBody());
  } catch (...) {
    promise.set_exception(std::current_exception());
  }
  std::shared_future<AuthResult> outcome;
  {
    std::lock_guard lock(mutex_);
    outcome = *inFlight_;
    // Cleared after the outcome is set, so the next call starts a fresh refresh instead of reusing
    // this one.
    inFlight_.reset();
  }
  return outcome.get();
}

int TokenRefresher::joinedCallers() const {
  std::lock_guard lock(mutex_);
  return joined_;
}

AuthResult TokenRefresher::attempt(const std::string& refreshToken) const {
  AuthResult result = operation_(refreshToken);
  // The new pair is saved before the result returns, so a failing save fails the attempt.
  store_.save(result.tokens);
  return result;
}

AuthResult TokenRefresher::refreshBody() const {
  const std::optional<TokenPair> stored = store_.load();
  if (!stored) throw DesktopAuthError::invalidResponse();
  const std::string used = stored->refreshToken;

  std::exception_ptr firstFailure;
  try {
    return attempt(used);
  } catch (...) {
    firstFailure = std::current_exception();
  }

  std::optional<TokenPair> now;
  try {
    now = store_.load();
  } catch (...) {
    now.reset();
  }
  std::string retryToken;
  // If the stored token changed since the first try, retry with the new one. If it did not change
  // and the failure was a 401, rethrow without trying the same token again. Any other failure
  // retries the same token once.
  if (now && now->refreshToken != used) {
    retryToken = now->refreshToken;
  } else if (isRejectedWith401(firstFailure)) {
    std::rethrow_exception(firstFailure);
  } else {
    retryToken = used;
  }
  return attempt(retryToken);
}

}  // namespace orvane
