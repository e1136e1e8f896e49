#pragma once

// Test support for code that reads the user's directories: environment variables changed only for
// a test's duration, and a temporary directory removed afterwards.

#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace orvane::testing {

// Sets (a value) or unsets (nullopt) each variable, and puts every one back on destruction.
class ScopedEnvironment {
 public:
  using Setting = std::pair<std::string, std::optional<std::string>>;
  explicit ScopedEnvironment(std::initializer_list<Setting> values) {
    for (const auto& [name, value] : values) {
      const char* previous = std::getenv(name.c_str());
      previous_.emplace(name, previous ? std::optional<std::string>(previous) : std::nullopt);
      apply(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : previous_) apply(name, value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> previous_;
};

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// ORVANE_HOME at a fresh scratch directory, and no XDG or HOME to fall back on.
class ScratchHome {
 public:
  ScratchHome()
      : environment_({{"ORVANE_HOME", scratch_.path().string()},
                      {"XDG_DATA_HOME", std::nullopt},
                      {"XDG_CONFIG_HOME", std::nullopt},
                      {"HOME", std::nullopt}}) {}
  const std::filesystem::path& path() const { return scratch_.path(); }

 private:
  ScratchDirectory scratch_;
  ScopedEnvironment environment_;
};

}  // namespace orvane::testing
