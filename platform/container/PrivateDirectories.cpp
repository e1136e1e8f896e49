#include "platform/container/PrivateDirectories.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace orvane::container {
namespace {

bool isDirectory(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::error_code createPrivateDirectories(const std::filesystem::path& directory) {
  if (directory.empty()) return std::make_error_code(std::errc::invalid_argument);

  // Walk up to the first directory that exists, then create downwards.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = directory.lexically_normal(); !p.empty() && !isDirectory(p);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (it->filename().empty()) continue;  // a trailing separator names the same directory
    if (::mkdir(it->c_str(), 0700) == 0) {
      // mkdir's mode passes through the umask; the private mode must not depend on it.
      if (::chmod(it->c_str(), 0700) != 0) return {errno, std::generic_category()};
    } else if (errno != EEXIST || !isDirectory(*it)) {
      return {errno == EEXIST ? ENOTDIR : errno, std::generic_category()};
    }
  }
  return {};
}

}  // namespace orvane::container
