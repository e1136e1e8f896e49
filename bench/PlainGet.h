#pragma once

// The limit a download is measured against: libcurl's own GET with its default settings, each
// piece written to a file as it arrives.

#include <cstdint>
#include <filesystem>

#include "platform/url/URL.h"

namespace orvane::bench {

// Downloads from into to and returns the seconds the transfer took. Fails unless the answer is 200
// with expectedSize bytes; removes the file afterwards.
double plainGet(const url::URL& from, const std::filesystem::path& to, std::int64_t expectedSize);

}  // namespace orvane::bench
