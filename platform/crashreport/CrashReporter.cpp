/*
 * Keeps one process-wide reporter whose options and tags sit behind a single mutex; the getters
 * return copies taken under the lock.
 */
#include "platform/crashreport/CrashReporter.h"

namespace orvane::crashreport {

CrashReporter& CrashReporter::shared() {
  static CrashReporter instance;
  return instance;
}

void CrashReporter::start(const Options& options) {
  std::lock_guard lock(mutex_);
  // An empty DSN changes nothing: earlier options, or their absence, remain.
  if (options.dsn.empty()) return;
  options_ = options;
}

bool CrashReporter::isEnabled() const {
  std::lock_guard lock(mutex_);
  return options_.has_value();
}

std::optional<Options> CrashReporter::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

void CrashReporter::setTag(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  tags_[key] = value;
}

std::map<std::string, std::string> CrashReporter::tags() const {
  std::lock_guard lock(mutex_);
  return tags_;
}

}  // namespace orvane::crashreport
