/*
 * Produces a PNG thumbnail no larger than maxEdge on either side. An input that is already a
 * well-formed PNG within bounds is returned unchanged. Anything else is decoded with stb_image,
 * shrunk when its longer edge exceeds maxEdge, and re-encoded with stb_image_write. Size checks
 * made before decoding keep huge images from being loaded.
 */
#include "platform/fileprovider/host/ThumbnailImage.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/fileprovider/host/PngText.h"
#include "platform/fileprovider/host/ThumbnailError.h"

namespace orvane::fileprovider::host {
namespace {

struct Pixels {
  // Owns stb's pixel buffer and frees it with stbi_image_free.
  std::unique_ptr<unsigned char, void (*)(void*)> data{nullptr, stbi_image_free};
  int width = 0;
  int height = 0;
  int channels = 0;
};

std::string failure(const char* what) {
  const char* reason = stbi_failure_reason();
  return std::string(what) + ": " + (reason ? reason : "unknown");
}

Pixels decode(std::string_view image) {
  // stb takes the length as an int, so larger inputs are refused before the cast.
  if (image.size() > static_cast<std::size_t>(INT32_MAX)) throw ThumbnailError::undecodable("image too large");
  auto* bytes = reinterpret_cast<const stbi_uc*>(image.data());
  int length = static_cast<int>(image.size());
  Pixels p;
  if (!stbi_info_from_memory(bytes, length, &p.width, &p.height, &p.channels)) {
    throw ThumbnailError::undecodable(failure("unreadable image"));
  }
  // Checked from the header alone, before any pixels are allocated. The product is taken in 64
  // bits so that it cannot overflow.
  if (p.width <= 0 || p.height <= 0 ||
      static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height) > maxDecodedPixels) {
    throw ThumbnailError::undecodable("image of " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                                      " pixels is too large");
  }
  int ignored = 0;
  // Asks for the image's own channel count, so the buffer's layout matches the p.channels used
  // below.
  p.data.reset(stbi_load_from_memory(bytes, length, &p.width, &p.height, &ignored, p.channels));
  if (!p.data) throw ThumbnailError::undecodable(failure("unreadable image"));
  return p;
}

// Grey+alpha and RGBA carry alpha last; the others have none.
int alphaChannel(int channels) {
  return channels == 2 || channels == 4 ? channels - 1 : STBIR_ALPHA_CHANNEL_NONE;
}

}  // namespace

std::string thumbnailPng(std::string_view image, int maxEdge) {
  if (auto size = png::wellFormedSize(image);
      size && size->width > 0 && size->height > 0 && size->width <= static_cast<std::uint32_t>(maxEdge) &&
      size->height <= static_cast<std::uint32_t>(maxEdge)) {
    return std::string(image);
  }
  Pixels p = decode(image);
  const unsigned char* pixels = p.data.get();
  int width = p.width;
  int height = p.height;
  std::vector<unsigned char> scaled;
  if (std::max(width, height) > maxEdge) {
    // Example: 4000x3000 with maxEdge 256 gives a factor of 0.064 and a 256x192 result. A 10000x1
    // strip gives a height of lround(0.0256) = 0, which is raised to 1.
    double factor = static_cast<double>(maxEdge) / std::max(width, height);
    width = std::max(1, static_cast<int>(std::lround(p.width * factor)));
    height = std::max(1, static_cast<int>(std::lround(p.height * factor)));
    scaled.resize(static_cast<std::size_t>(width) * height * p.channels);
    // The resize is sRGB-aware; a stride of 0 means tightly packed rows in both buffers.
    if (!stbir_resize_uint8_srgb(p.data.get(), p.width, p.height, 0, scaled.data(), width, height, 0, p.channels,
                                 alphaChannel(p.channels), 0)) {
      throw ThumbnailError::undecodable("image could not be scaled");
    }
    pixels = scaled.data();
  }
  std::string out;
  // Collects the chunks stb writes into out.
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &out, width, height, p.channels, pixels, width * p.channels)) {
    throw ThumbnailError::undecodable("image could not be encoded as PNG");
  }
  return out;
}

}  // namespace orvane::fileprovider::host
