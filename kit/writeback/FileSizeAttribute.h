#pragma once

// The size that a local file's attributes give, for an upload that is about to start. A file
// whose attributes cannot be read fails with the file system's error (std::filesystem's
// filesystem_error); attributes without a size (anything but a regular file) give 0.

#include <cstdint>
#include <filesystem>

namespace orvane {

std::int64_t fileSizeAttribute(const std::filesystem::path& file);

}  // namespace orvane
