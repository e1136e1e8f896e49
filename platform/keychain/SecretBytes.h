#pragma once

// The bytes of a secret that the keyring handed back after a read that succeeded. No value at
// all means the item holds no data: absent, as when nothing is stored; an empty value is empty
// bytes. Free of glib's headers, so that it can be included anywhere.

#include <optional>
#include <string>

struct _SecretValue;

namespace orvane::keychain {

// Borrows value; does not release it.
std::optional<std::string> secretBytes(_SecretValue* value);

}  // namespace orvane::keychain
