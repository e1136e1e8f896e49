/*
 * Builds the mode from the file type and two capabilities: for example, a readable, writable
 * folder gets S_IFDIR with 0755, and a readable file without writing gets 0444.
 */
#include "platform/fileprovider/host/FileMode.h"

#include <sys/stat.h>

namespace orvane::fileprovider::host {

mode_t fileMode(ItemCapabilities capabilities, bool isFolder) {
  mode_t mode = isFolder ? S_IFDIR : S_IFREG;
  if (capabilities.contains(capability::allowsReading)) {
    mode |= S_IRUSR | S_IRGRP | S_IROTH;
    // Listing a folder needs search permission too.
    if (isFolder) mode |= S_IXUSR | S_IXGRP | S_IXOTH;
  }
  if (capabilities.contains(capability::allowsWriting)) mode |= S_IWUSR;
  return mode;
}

}  // namespace orvane::fileprovider::host
