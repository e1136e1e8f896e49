/*
 * Encodes bytes as standard padded base64 and decodes it back, accepting only canonical text.
 * Encoding packs each run of up to three bytes into a 24-bit group and writes four characters,
 * padding a short last group with "=". Decoding looks each character up in a reverse table built
 * at compile time from the same alphabet, so the two directions cannot drift apart.
 */
#include "platform/defaults/Base64.h"

#include <array>

namespace orvane::defaults::base64 {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte value to its index in alphabet, or -1 for any character outside it (including
// "="), which decode then rejects.
constexpr std::array<int, 256> makeSextets() {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = int(i);
  return table;
}
constexpr auto sextets = makeSextets();

}  // namespace

std::string encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // Four characters per started group of three, e.g. 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // n is below 3 only for the last group.
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = std::uint32_t(bytes[i]) << 16;
    if (n > 1) group |= std::uint32_t(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += n > 1 ? alphabet[(group >> 6) & 63] : '=';
    out += n > 2 ? alphabet[group & 63] : '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Checked first, so text[i + 3] is always in range below.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group; an "=" anywhere else maps to -1 and fails the lookup.
    const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (padding == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" is not padding
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4 - padding; ++j) {
      const int sextet = sextets[static_cast<unsigned char>(text[i + j])];
      if (sextet < 0) return std::nullopt;
      // Characters fill the group from the top: j = 0 shifts by 18, j = 3 by 0.
      group |= std::uint32_t(sextet) << (18 - 6 * j);
    }
    // Canonical only: the bits the padding drops must be zero.
    if ((padding == 1 && (group & 0xFF)) || (padding == 2 && (group & 0xFFFF))) return std::nullopt;
    // With two padding characters only one byte is real, with one only two.
    out.push_back(std::uint8_t(group >> 16));
    if (padding < 2) out.push_back(std::uint8_t(group >> 8));
    if (padding < 1) out.push_back(std::uint8_t(group));
  }
  return out;
}

}  // namespace orvane::defaults::base64
