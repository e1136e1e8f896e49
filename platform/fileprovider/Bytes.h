#pragma once

// Opaque byte strings the extension hands the system and gets back unchanged: item versions,
// enumeration pages and sync anchors. The system only compares them byte for byte.

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::fileprovider {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace orvane::fileprovider
