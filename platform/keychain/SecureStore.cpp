/*
 * Implements the shared error type and the in-memory store that stands in for the keyring in
 * tests. Each store operation holds the mutex for its whole body.
 */
#include "platform/keychain/SecureStore.h"

#include <utility>

namespace orvane::keychain {

// message_ reads this->detail because the parameter has already been moved from.
KeychainError::KeychainError(int status, std::string detail)
    : status(status),
      detail(std::move(detail)),
      message_("keychain error " + std::to_string(status) + ": " + this->detail) {}

void InMemorySecureStore::set(const std::string& data, const std::string& key) {
  std::lock_guard guard(lock_);
  storage_.insert_or_assign(key, data);
}

std::optional<std::string> InMemorySecureStore::get(const std::string& key) {
  std::lock_guard guard(lock_);
  auto found = storage_.find(key);
  if (found == storage_.end()) return std::nullopt;
  return found->second;
}

void InMemorySecureStore::remove(const std::string& key) {
  std::lock_guard guard(lock_);
  storage_.erase(key);
}

}  // namespace orvane::keychain
