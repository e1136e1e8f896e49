/*
 * Tests TokenStore over a keychain store. The pair is written as camelCase JSON under one key, and
 * copies of the store share the same keychain. Undecodable stored bytes make every load throw
 * until a save replaces them, and keychain errors reach the caller unchanged.
 */
#include "kit/client/TokenStore.h"

#include <gtest/gtest.h>

#include "platform/json/JSON.h"

namespace orvane {
namespace {

class FailingStore final : public keychain::SecureStore {
 public:
  void set(const std::string&, const std::string&) override { throw keychain::KeychainError(-2, "locked"); }
  std::optional<std::string> get(const std::string&) override { throw keychain::KeychainError(-2, "locked"); }
  void remove(const std::string&) override { throw keychain::KeychainError(-2, "locked"); }
};

TEST(TokenStore, KeepsThePairAsJSONUnderOneKey) {
  auto secure = std::make_shared<keychain::InMemorySecureStore>();
  TokenStore store(secure);
  EXPECT_FALSE(store.load().has_value());
  EXPECT_NO_THROW(store.clear());

  store.save({"a1", "r1"});
  EXPECT_EQ(secure->get("auth.tokenPair"), R"({"accessToken":"a1","refreshToken":"r1"})");
  // The copy shares the keychain, so the original loads what the copy saved, and clearing the
  // original empties the copy too.
  TokenStore copy = store;
  copy.save({"a2", "r2"});
  EXPECT_EQ(store.load(), (TokenPair{"a2", "r2"}));
  store.clear();
  EXPECT_FALSE(copy.load().has_value());
}

TEST(TokenStore, ForeignBytesFailEveryLoadUntilReplaced) {
  auto secure = std::make_shared<keychain::InMemorySecureStore>();
  TokenStore store(secure);
  // Snake_case member names do not decode as a TokenPair, so the stored value counts as foreign
  // bytes.
  secure->set(R"({"access_token":"a","refresh_token":"r"})", "auth.tokenPair");
  EXPECT_THROW(store.load(), json::DecodingError);
  EXPECT_THROW(store.load(), json::DecodingError);
  store.save({"a", "r"});
  EXPECT_EQ(store.load(), (TokenPair{"a", "r"}));
}

TEST(TokenStore, StoreErrorsPassThrough) {
  TokenStore store(std::make_shared<FailingStore>());
  EXPECT_THROW(store.load(), keychain::KeychainError);
  EXPECT_THROW(store.save({"a", "r"}), keychain::KeychainError);
  EXPECT_THROW(store.clear(), keychain::KeychainError);
}

}  // namespace
}  // namespace orvane
