#pragma once

// PNG at the chunk level, for the thumbnail cache's text fields: a PNG's size from its header, its
// Latin-1 text chunks, and a copy with new text chunks in place of those of a keyword family.
// Pixel data is never touched. Pure functions; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::fileprovider::host::png {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size in the header of a well-formed PNG (signature, IHDR first, every chunk inside the bytes
// with a matching CRC, IEND last), or none for anything else.
std::optional<Size> wellFormedSize(std::string_view bytes);

// The tEXt chunks ahead of the image data, keyword to text; empty for bytes that are no PNG.
std::map<std::string, std::string> leadingText(std::string_view bytes);

// A well-formed PNG (checked by the caller) with every text chunk (tEXt, zTXt, iTXt) whose keyword
// starts with keywordPrefix left out and `text` added as tEXt chunks right after IHDR, in order.
std::string replacingText(std::string_view png, std::string_view keywordPrefix,
                          const std::vector<std::pair<std::string, std::string>>& text);

}  // namespace orvane::fileprovider::host::png
