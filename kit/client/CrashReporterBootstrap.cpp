/*
 * Starts the shared crash reporter at most once per process. The start goes ahead only when the
 * release default environment equals production and the bundle has a non-empty DSN. The once-only
 * flag is checked and set under a mutex, so concurrent callers start the reporter a single time.
 */
#include "kit/client/CrashReporterBootstrap.h"

#include "kit/client/OrvaneEnvironment.h"

namespace orvane {

void CrashReporterStarter::start(std::string_view processName, std::string_view environmentName,
                                 const bundle::Bundle& bundle) {
  if (!(OrvaneEnvironment::releaseDefault() == OrvaneEnvironment::production())) return;
  std::optional<std::string> dsn = bundle.string(bundle::kCrashReportDSNKey);
  // Both early returns come before the lock and leave `started_` false, so a later call that has a
  // DSN can still start reporting.
  if (!dsn || dsn->empty()) return;

  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;

  crashreport::Options options;
  options.dsn = *dsn;
  options.environment = std::string(environmentName);
  if (auto version = bundle.string(bundle::kShortVersionKey)) options.release = "orvane-macos@" + *version;
  options.tracesSampleRate = 0.0;
  reporter_.start(options);
  reporter_.setTag("process", std::string(processName));
}

namespace CrashReporterBootstrap {

void start(std::string_view processName, std::string_view environmentName, const bundle::Bundle& bundle) {
  // A function-local static is built once, on first call, even with concurrent callers.
  static CrashReporterStarter starter(crashreport::CrashReporter::shared());
  starter.start(processName, environmentName, bundle);
}

}  // namespace CrashReporterBootstrap
}  // namespace orvane
