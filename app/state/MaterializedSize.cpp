#include "app/state/MaterializedSize.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace orvane::app {

namespace {

// Sums the folder behind `fd`, which it takes over. Subfolders are opened relative to their parent
// with O_NOFOLLOW, so a folder swapped for a link during the walk is not followed either.
std::int64_t folderSize(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  std::int64_t total = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      total += static_cast<std::int64_t>(info.st_blocks) * 512;
    } else if (S_ISDIR(info.st_mode)) {
      const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) total += folderSize(child);
    }
  }
  ::closedir(dir);
  return total;
}

}  // namespace

std::int64_t computeMaterializedSize(const std::filesystem::path& root) noexcept {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : folderSize(fd);
}

}  // namespace orvane::app
