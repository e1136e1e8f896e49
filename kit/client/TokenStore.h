#pragma once

// The signed-in user's token pair, kept as JSON in one secure-store item that both programs
// share. Copies of a TokenStore address the same item.

#include <memory>
#include <optional>
#include <string_view>

#include "kit/client/AccountRecords.h"
#include "platform/keychain/SecureStore.h"

namespace orvane {

class TokenStore {
 public:
  static constexpr std::string_view tokenPairKey = "auth.tokenPair";

  explicit TokenStore(std::shared_ptr<keychain::SecureStore> secureStore);

  // The stored pair, or nullopt when none is stored. Throws the store's error, or the JSON
  // decoder's when the item holds something else.
  std::optional<TokenPair> load() const;
  // Replaces the stored pair in place.
  void save(const TokenPair& pair) const;
  // Removes the stored pair; succeeds when there is none.
  void clear() const;

 private:
  std::shared_ptr<keychain::SecureStore> secureStore_;
};

}  // namespace orvane
