#pragma once

// The small JSON documents that stand for canvas documents and web links, which have no bytes
// of their own on the service.

#include <optional>
#include <string>
#include <string_view>

#include "kit/sync/SyncItem.h"
#include "platform/url/URL.h"

namespace orvane::PlaceholderContent {

inline constexpr std::string_view canvasFileType = "canvas";
inline constexpr std::string_view linkFileType = "link";
inline constexpr std::string_view canvasExtension = "ocanvas";
inline constexpr std::string_view linkExtension = "olink";

// The payload bytes: compact JSON, keys in ascending order, "/" escaped. The same item and base
// URL always give the same bytes. Absent for anything but a canvas or link file, and for a
// canvas whose id cannot be a path segment ("." or "..").
std::optional<std::string> make(const SyncItem& item, const url::URL& webBaseURL);

}  // namespace orvane::PlaceholderContent
