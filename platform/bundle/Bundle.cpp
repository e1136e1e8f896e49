/*
 * Builds the main bundle from build-time generated values and looks keys up in a bundle's optional
 * dictionary; string() goes through value().
 */
#include "platform/bundle/Bundle.h"

#include "platform/bundle/MainBundleInfo.h"

namespace orvane::bundle {

const Bundle& Bundle::main() {
  // A function-local static, built on the first call and shared by every later one.
  static const Bundle instance(InfoDictionary{
      {kShortVersionKey, std::string(generated::kShortVersion)},
      {kVersionKey, std::string(generated::kBuildNumber)},
      {kCrashReportDSNKey, std::string(generated::kCrashReportDSN)},
  });
  return instance;
}

const InfoValue* Bundle::value(const std::string& key) const {
  if (!info_) return nullptr;
  auto it = info_->find(key);
  return it == info_->end() ? nullptr : &it->second;
}

std::optional<std::string> Bundle::string(const std::string& key) const {
  const InfoValue* v = value(key);
  if (v == nullptr) return std::nullopt;
  // An entry of another type, such as an integer, gives nullopt, as a missing key does.
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return std::nullopt;
}

}  // namespace orvane::bundle
