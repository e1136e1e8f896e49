#pragma once

// The mode bits the mount shows for an item, from what the extension allows: reading gives read
// (and, for a folder, search) permission to everyone, writing gives the owner write permission.
// The mount is private to its user, so the other bits only keep tools that copy modes sensible.
// Pure; any thread.

#include <sys/types.h>

#include "platform/fileprovider/Item.h"

namespace orvane::fileprovider::host {

mode_t fileMode(ItemCapabilities capabilities, bool isFolder);

}  // namespace orvane::fileprovider::host
