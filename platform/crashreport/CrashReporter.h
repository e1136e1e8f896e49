#pragma once

// Stand-in for the crash and error reporting SDK. It keeps the options it was started with and
// the tags of its current scope, so a process can show what it would report. It never sends
// anything anywhere; without a DSN it stays disabled.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::crashreport {

struct Options {
  std::string dsn;
  std::string environment;
  std::optional<std::string> release;
  double tracesSampleRate = 0.0;
};

class CrashReporter {
 public:
  // The process's reporter.
  static CrashReporter& shared();

  void start(const Options& options);
  bool isEnabled() const;
  std::optional<Options> options() const;

  // Tags of the current scope.
  void setTag(const std::string& key, const std::string& value);
  std::map<std::string, std::string> tags() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Options> options_;
  std::map<std::string, std::string> tags_;
};

}  // namespace orvane::crashreport
