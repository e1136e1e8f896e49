#pragma once

// Whether the service is asked for a thumbnail of a file, judged by its extension.

#include <optional>
#include <string_view>

namespace orvane::ThumbnailEligibility {

// True for camera-raw formats, images, audiovisual content and PDF.
bool isThumbnailable(std::optional<std::string_view> extension);

}  // namespace orvane::ThumbnailEligibility
