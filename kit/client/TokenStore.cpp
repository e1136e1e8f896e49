/*
 * Reads and writes the token pair as JSON bytes under the single key tokenPairKey through the
 * shared secure store. A missing item loads as nullopt, and save overwrites whatever the item
 * held.
 */
#include "kit/client/TokenStore.h"

#include "platform/json/JSON.h"

namespace orvane {

TokenStore::TokenStore(std::shared_ptr<keychain::SecureStore> secureStore) : secureStore_(std::move(secureStore)) {}

std::optional<TokenPair> TokenStore::load() const {
  auto bytes = secureStore_->get(std::string(tokenPairKey));
  if (!bytes) return std::nullopt;
  return json::decodeBytes<TokenPair>(*bytes);
}

void TokenStore::save(const TokenPair& pair) const {
  const std::string bytes = json::encodeBytes(pair);
  secureStore_->set(bytes, std::string(tokenPairKey));
}

void TokenStore::clear() const { secureStore_->remove(std::string(tokenPairKey)); }

}  // namespace orvane
