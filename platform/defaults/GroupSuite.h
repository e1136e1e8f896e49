#pragma once

// What the stores over the application-group suite share: the fallback to the standard suite when
// the group container is unresolved, and writes whose failure is logged instead of thrown.

#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

namespace orvane::defaults {

// The group suite when there is one; otherwise degradedLine goes to logger and the standard suite
// stands in.
UserDefaults groupSuiteOrStandard(std::optional<UserDefaults> suite, const log::Logger& logger,
                                  std::string_view degradedLine);

// Runs write; a DefaultsError leaves one line, failurePrefix followed by the error's text, which
// names the file and the reason, never the value being written.
template <class Write>
void writeOrLog(const log::Logger& logger, std::string_view failurePrefix, Write&& write) {
  try {
    write();
  } catch (const DefaultsError& e) {
    logger.error(std::string(failurePrefix) + ": " + e.what());
  }
}

}  // namespace orvane::defaults
