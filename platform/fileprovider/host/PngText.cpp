/*
 * Parses a PNG's chunk list in one pass with chunksOf, which slices each chunk's type, data and
 * whole bytes as views into the input and checks its CRC. wellFormedSize, leadingText and
 * replacingText all read that list. The views are valid only while the caller's bytes live, and
 * replacingText copies kept chunks byte for byte.
 */
#include "platform/fileprovider/host/PngText.h"

#include <zlib.h>

namespace orvane::fileprovider::host::png {
namespace {

constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};

// Reads a big-endian value, as PNG stores lengths and CRCs. The caller must have made sure four
// bytes exist at at.
std::uint32_t readU32(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void appendU32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// zlib's CRC-32 over the chunk type followed by its data, which is the span a PNG chunk's CRC
// covers.
std::uint32_t crcOf(std::string_view typeAndData) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), static_cast<uInt>(typeAndData.size())));
}

struct Chunk {
  std::string_view type;
  std::string_view data;
  std::string_view whole;  // length, type, data and CRC
  bool crcMatches = false;
};

// The chunks in order; stops at the first one that does not fit in the bytes (complete = false).
struct Chunks {
  std::vector<Chunk> chunks;
  bool complete = false;
};

Chunks chunksOf(std::string_view bytes) {
  Chunks out;
  if (!bytes.starts_with(signature)) return out;
  std::size_t at = signature.size();
  // Twelve bytes is the smallest chunk: length, type and CRC with no data. The subtraction cannot
  // wrap because at never passes the size.
  while (bytes.size() - at >= 12) {
    std::uint32_t length = readU32(bytes, at);
    // The check is written as a subtraction so a huge length cannot overflow. For example, with 30
    // bytes left and a length of 20 the chunk needs 32, so the walk stops with complete false.
    if (length > bytes.size() - at - 12) return out;
    Chunk c;
    c.type = bytes.substr(at + 4, 4);
    c.data = bytes.substr(at + 8, length);
    c.whole = bytes.substr(at, 12 + std::size_t{length});
    // A bad CRC is recorded rather than ending the walk: wellFormedSize rejects the PNG and
    // leadingText skips that chunk.
    c.crcMatches = crcOf(bytes.substr(at + 4, 4 + std::size_t{length})) == readU32(bytes, at + 8 + length);
    out.chunks.push_back(c);
    at += 12 + std::size_t{length};
    if (c.type == "IEND") {
      // Any bytes after IEND leave the PNG incomplete.
      out.complete = at == bytes.size();
      return out;
    }
  }
  return out;
}

bool isText(std::string_view type) { return type == "tEXt" || type == "zTXt" || type == "iTXt"; }

std::string_view keywordOf(std::string_view data) { return data.substr(0, data.find('\0')); }

}  // namespace

std::optional<Size> wellFormedSize(std::string_view bytes) {
  Chunks c = chunksOf(bytes);
  // complete is true only after IEND was read, so front() exists. IHDR data must be 13 bytes, and
  // width and height are its first two 32-bit words.
  if (!c.complete || c.chunks.front().type != "IHDR" || c.chunks.front().data.size() != 13) return std::nullopt;
  for (const auto& chunk : c.chunks) {
    if (!chunk.crcMatches) return std::nullopt;
  }
  return Size{readU32(c.chunks.front().data, 0), readU32(c.chunks.front().data, 4)};
}

std::map<std::string, std::string> leadingText(std::string_view bytes) {
  std::map<std::string, std::string> out;
  for (const auto& chunk : chunksOf(bytes).chunks) {
    // Text chunks after the first IDAT are not read.
    if (chunk.type == "IDAT") break;
    if (chunk.type != "tEXt" || !chunk.crcMatches) continue;
    auto nul = chunk.data.find('\0');
    if (nul == std::string_view::npos) continue;
    // emplace keeps the first chunk of a keyword, and later chunks with the same keyword are
    // dropped.
    out.emplace(chunk.data.substr(0, nul), chunk.data.substr(nul + 1));
  }
  return out;
}

std::string replacingText(std::string_view png, std::string_view keywordPrefix,
                          const std::vector<std::pair<std::string, std::string>>& text) {
  // The signature is written fresh. Bytes without one give no chunks, so the result is then the
  // signature alone.
  std::string out(signature);
  out.reserve(png.size() + 256);
  for (const auto& chunk : chunksOf(png).chunks) {
    // A text chunk's keyword is its data up to the first NUL, or all of its data when there is no
    // NUL.
    if (isText(chunk.type) && keywordOf(chunk.data).starts_with(keywordPrefix)) continue;
    out.append(chunk.whole);
    if (chunk.type != "IHDR") continue;
    for (const auto& [keyword, value] : text) {
      // The body is type, keyword, NUL and value. The length field leaves out the four type bytes,
      // while the CRC covers the whole body. For example, keyword "a" and value "bc" give an
      // 8-byte body with length 4.
      std::string body = "tEXt" + keyword;
      body.push_back('\0');
      body += value;
      appendU32(out, static_cast<std::uint32_t>(body.size() - 4));
      out += body;
      appendU32(out, crcOf(body));
    }
  }
  return out;
}

}  // namespace orvane::fileprovider::host::png
