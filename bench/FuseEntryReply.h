#pragma once

// The entry reply of the benchmarks' memory file systems: attributes and names kept by the
// kernel for the mount's 10 s.

#include <sys/stat.h>

#include "platform/fileprovider/host/fuse/FuseApi.h"

namespace orvane::bench {

inline constexpr double keptSeconds = 10;  // as the mount's

inline fuse_entry_param entryFor(const struct stat& attributes) {
  fuse_entry_param entry{};
  entry.ino = attributes.st_ino;
  entry.attr = attributes;
  entry.attr_timeout = entry.entry_timeout = keptSeconds;
  return entry;
}

}  // namespace orvane::bench
