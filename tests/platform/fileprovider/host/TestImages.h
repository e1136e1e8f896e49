#pragma once

// Images for thumbnail tests, made with the encoder, and a PNG reader of the tests' own that
// checks every chunk's CRC, so a writer's mistakes are not hidden by sharing its code.

#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::fileprovider::host::test {

// A gradient, so a scaled copy is no single colour.
inline std::vector<unsigned char> gradient(int width, int height, int channels) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<unsigned char>((x * 7 + y * 3 + c * 50) & 0xff);
      }
    }
  }
  return pixels;
}

inline void appendTo(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

inline std::string makePng(int width, int height, int channels = 3) {
  auto pixels = gradient(width, height, channels);
  std::string out;
  stbi_write_png_to_func(appendTo, &out, width, height, channels, pixels.data(), width * channels);
  return out;
}

inline std::string makeJpeg(int width, int height) {
  auto pixels = gradient(width, height, 3);
  std::string out;
  stbi_write_jpg_to_func(appendTo, &out, width, height, 3, pixels.data(), 90);
  return out;
}

struct PngChunk {
  std::string type;
  std::string data;
  bool crcMatches = false;
};

inline std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The chunks in order, or none when the signature or a length is wrong.
inline std::optional<std::vector<PngChunk>> pngChunks(const std::string& bytes) {
  if (bytes.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return std::nullopt;
  std::vector<PngChunk> out;
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    std::uint32_t length = bigEndian(bytes, at);
    if (at + 12 + length > bytes.size()) return std::nullopt;
    PngChunk c{bytes.substr(at + 4, 4), bytes.substr(at + 8, length)};
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
    c.crcMatches = crc == bigEndian(bytes, at + 8 + length);
    out.push_back(c);
    at += 12 + length;
  }
  if (at != bytes.size()) return std::nullopt;
  return out;
}

// Every tEXt chunk, keyword and text, in order.
inline std::vector<std::pair<std::string, std::string>> pngText(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : pngChunks(bytes).value_or(std::vector<PngChunk>{})) {
    if (c.type != "tEXt") continue;
    auto nul = c.data.find('\0');
    out.emplace_back(c.data.substr(0, nul), c.data.substr(nul + 1));
  }
  return out;
}

struct Dimensions {
  int width = 0;
  int height = 0;
  bool operator==(const Dimensions&) const = default;
};

// What the decoder reads from the bytes; none when it cannot.
inline std::optional<Dimensions> decodedSize(const std::string& bytes) {
  int w = 0, h = 0, n = 0;
  auto* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                       &w, &h, &n, 0);
  if (!pixels) return std::nullopt;
  stbi_image_free(pixels);
  return Dimensions{w, h};
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orvane::fileprovider::host::test
