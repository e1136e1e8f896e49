// With no Secret Service reachable every operation must fail quickly and leave no file behind.
// Needs a process that has not talked to a bus yet, which ctest gives each test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/keychain/KeychainSecureStore.h"

using orvane::keychain::KeychainError;
using orvane::keychain::KeychainSecureStore;
namespace fs = std::filesystem;

namespace {

// Sets each variable for the scope; on destruction it restores the previous value, or unsets the
// variable if it had none.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      const char* previous = std::getenv(name.c_str());
      previous_.emplace(name, previous ? std::optional<std::string>(previous) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : previous_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // Previous value per variable, empty where the variable was unset.
  std::map<std::string, std::optional<std::string>> previous_;
};

// mkdtemp fills in the XXXXXX suffix in place, so afterwards pattern holds the created directory's
// path; a failure throws.
fs::path makeScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "orvane-keychain-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The bus address points at a socket that does not exist and every data directory lies inside
// scratch, so any file an operation wrote would show up there.
TEST(KeychainWithoutSecretService, EveryOperationFailsFastAndWritesNothing) {
  const fs::path scratch = makeScratchDirectory();
  {
    // libsecret's own password calls would quietly use an encrypted file under these settings.
    ScopedEnvironment environment({
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch / "no-bus").string()},
        {"HOME", (scratch / "home").string()},
        {"XDG_DATA_HOME", (scratch / "data").string()},
        {"XDG_CONFIG_HOME", (scratch / "config").string()},
        {"XDG_CACHE_HOME", (scratch / "cache").string()},
        {"XDG_RUNTIME_DIR", (scratch / "runtime").string()},
        {"SECRET_BACKEND", "file"},
        {"SECRET_FILE_TEST_PASSWORD", "password"},
        {"SECRET_FILE_TEST_PATH", (scratch / "keyrings" / "default.keyring").string()},
    });
    // Lets the test check that no error message repeats the secret it was asked to store.
    const std::string secret = "offline-refresh-token";
    KeychainSecureStore ungrouped("app.orvane.tests.offline", std::nullopt);
    KeychainSecureStore grouped("app.orvane.tests.offline", "group.a");

    const std::map<std::string, std::function<void()>> operations = {
        {"set", [&] { ungrouped.set(secret, "token"); }},
        {"set in group", [&] { grouped.set(secret, "token"); }},
        {"get", [&] { ungrouped.get("token"); }},
        {"remove", [&] { grouped.remove("token"); }},
    };
    // One clock covers all four operations: together they must fail within five seconds.
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(name);
      try {
        operation();
        ADD_FAILURE() << "succeeded without a Secret Service";
      } catch (const KeychainError& error) {
        EXPECT_FALSE(error.detail.empty());
        EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos);
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }

  // Runs after the environment is restored. Scratch is removed before the check, so a failure
  // still leaves nothing behind.
  std::string leftovers;
  for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
    leftovers += entry.path().string() + "\n";
  }
  fs::remove_all(scratch);
  EXPECT_EQ(leftovers, "");
}

}  // namespace
