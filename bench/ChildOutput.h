#pragma once

// Runs this benchmark program again as a child (`self --child mode`), so that each measurement
// starts from a fresh process, and returns what the child printed on standard output.

#include <optional>
#include <string>

namespace orvane::bench {

// orvaneHome, when given, is the child's ORVANE_HOME. Absent when the child could not be started.
std::optional<std::string> childOutput(const char* self, const char* mode, const char* orvaneHome = nullptr);

}  // namespace orvane::bench
