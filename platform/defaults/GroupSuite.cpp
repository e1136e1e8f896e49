/*
 * Picks the group suite when present, else logs degradedLine and uses the standard suite.
 */
#include "platform/defaults/GroupSuite.h"

#include <utility>

namespace orvane::defaults {

UserDefaults groupSuiteOrStandard(std::optional<UserDefaults> suite, const log::Logger& logger,
                                  std::string_view degradedLine) {
  if (suite) return std::move(*suite);
  logger.error(degradedLine);
  return UserDefaults::standard();
}

}  // namespace orvane::defaults
