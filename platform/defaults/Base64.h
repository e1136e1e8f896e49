#pragma once

// Standard base64 (RFC 4648, "+" "/" and "=" padding): how the defaults keep bytes as JSON text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::defaults::base64 {

std::string encode(const std::vector<std::uint8_t>& bytes);

// nullopt for anything but canonical padded base64.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace orvane::defaults::base64
