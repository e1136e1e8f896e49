/*
 * Checks that secretBytes gives nothing for a null SecretValue and otherwise exactly its bytes,
 * keeping empty data distinct from no data and keeping embedded NUL bytes.
 */
#include "platform/keychain/SecretBytes.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <string>

using namespace std::string_literals;

namespace {

// Lets unique_ptr release a SecretValue through its reference count.
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

TEST(SecretBytes, AReadWithNoDataIsAbsentAndEmptyDataIsEmpty) {
  const struct {
    const char* name;
    std::optional<std::string> stored;  // none: the read gave no value at all
  } cases[] = {
      {"no data", std::nullopt},
      {"empty data", ""s},
      {"bytes with a NUL", "a\0b"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SecretValue, SecretValueUnref> value;
    // The explicit size carries the NUL in "a\0b". No value is made for the no-data case, so
    // secretBytes receives null.
    if (c.stored) value.reset(secret_value_new(c.stored->data(), static_cast<gssize>(c.stored->size()), "text/plain"));
    EXPECT_EQ(orvane::keychain::secretBytes(value.get()), c.stored);
  }
}

}  // namespace
