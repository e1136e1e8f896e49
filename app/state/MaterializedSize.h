#pragma once

// How much disk space a quivel's folder takes: the space allocated to the regular files beneath
// it (st_blocks × 512), hidden ones included. Placeholders that were never downloaded take none.
//
// Every entry is looked at with lstat alone: no link is followed and no file is opened, since
// opening a file in a mounted quivel downloads it. Only folders are opened, to list them. An entry
// or folder that cannot be read counts 0 and the walk goes on; a root that cannot be listed gives 0.
//
// Blocks for as long as the walk takes: run it off the main thread. Never throws.

#include <cstdint>
#include <filesystem>

namespace orvane::app {

std::int64_t computeMaterializedSize(const std::filesystem::path& root) noexcept;

}  // namespace orvane::app
