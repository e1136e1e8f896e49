#pragma once

// A bundle's information dictionary: the values a program is built with (version, build number,
// crash-reporter DSN). The main bundle's values come from the build configuration.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace orvane::bundle {

using InfoValue = std::variant<std::string, std::int64_t, double, bool>;
using InfoDictionary = std::map<std::string, InfoValue>;

inline constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
inline constexpr const char* kVersionKey = "CFBundleVersion";
inline constexpr const char* kCrashReportDSNKey = "OrvaneCrashReportDSN";

class Bundle {
 public:
  Bundle() = default;  // no information dictionary
  explicit Bundle(InfoDictionary info) : info_(std::move(info)) {}

  static const Bundle& main();

  const std::optional<InfoDictionary>& infoDictionary() const { return info_; }
  const InfoValue* value(const std::string& key) const;
  // The value under key when it is a string.
  std::optional<std::string> string(const std::string& key) const;

 private:
  std::optional<InfoDictionary> info_;
};

}  // namespace orvane::bundle
