#pragma once

// An image made fit for a thumbnail: PNG no larger than a square edge, aspect kept, never scaled up.
// A well-formed PNG that fits already comes back byte for byte; anything else the decoder reads
// (JPEG, PNG, GIF's first frame, BMP ...) is decoded, scaled down when larger and encoded as PNG.
// Images above maxDecodedPixels are refused before decoding, so memory stays bounded whatever the
// bytes claim. Throws ThumbnailError undecodable. Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::fileprovider::host {

inline constexpr std::uint64_t maxDecodedPixels = 40'000'000;

std::string thumbnailPng(std::string_view image, int maxEdge);

}  // namespace orvane::fileprovider::host
