#pragma once

// The times the kit stamps itself: ISO 8601, UTC, whole seconds, suffix "Z". Compared as text.

#include <chrono>
#include <functional>
#include <string>

namespace orvane {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

std::string iso8601(std::chrono::system_clock::time_point time);

}  // namespace orvane
