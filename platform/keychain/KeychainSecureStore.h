#pragma once

// The secure store on the desktop keyring (libsecret). Items carry the store's service and
// access group and the key as their account attribute.

#include <optional>
#include <string>

#include "platform/keychain/SecureStore.h"

namespace orvane::keychain {

class KeychainSecureStore final : public SecureStore {
 public:
  KeychainSecureStore(std::string service, std::optional<std::string> accessGroup);

  void set(const std::string& data, const std::string& key) override;
  std::optional<std::string> get(const std::string& key) override;
  void remove(const std::string& key) override;

  const std::string& service() const { return service_; }
  const std::optional<std::string>& accessGroup() const { return accessGroup_; }

 private:
  std::string service_;
  std::optional<std::string> accessGroup_;
};

}  // namespace orvane::keychain
