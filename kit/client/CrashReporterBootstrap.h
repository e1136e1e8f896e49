#pragma once

// Starts crash reporting once per process, tagged with the process ("app" or "fileprovider").

#include <mutex>
#include <string_view>

#include "platform/bundle/Bundle.h"
#include "platform/crashreport/CrashReporter.h"

namespace orvane {

// The once-per-process start-up over one reporter. The process uses `CrashReporterBootstrap`;
// tests build their own over a reporter of their own.
class CrashReporterStarter {
 public:
  explicit CrashReporterStarter(crashreport::CrashReporter& reporter) : reporter_(reporter) {}

  // Does nothing when the bundle has no DSN (a later call with one still starts reporting) or
  // when reporting has started already, whatever the arguments.
  void start(std::string_view processName, std::string_view environmentName, const bundle::Bundle& bundle);

 private:
  crashreport::CrashReporter& reporter_;
  std::mutex mutex_;
  bool started_ = false;
};

namespace CrashReporterBootstrap {
void start(std::string_view processName, std::string_view environmentName, const bundle::Bundle& bundle);
}

}  // namespace orvane
