/*
 * Chooses a socket path from the environment, falling back to a short hash-named folder when the
 * full path passes maxSocketPathBytes. It also prepares a socket folder so that only its owner can
 * enter it.
 */
#include "platform/container/SocketFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/container/PrivateDirectories.h"
#include "platform/crypto/Crypto.h"

namespace orvane::container {
namespace {

std::string socketUserFolder() { return "orvane-" + std::to_string(::getuid()); }

}  // namespace

std::filesystem::path socketPath(std::string_view socketName) {
  std::filesystem::path folder;
  if (const char* home = std::getenv("ORVANE_HOME"); home && *home) {
    // A relative ORVANE_HOME is made absolute against the working directory, so both the path and
    // the digest below depend on it.
    folder = std::filesystem::absolute(home) / "run";
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    folder = std::filesystem::path(runtime) / "orvane";
  } else {
    folder = std::filesystem::path("/tmp") / socketUserFolder();
  }
  auto path = folder / socketName;
  if (path.string().size() <= maxSocketPathBytes) return path;
  // The digest is of the whole folder, so two ORVANE_HOME values give two short folders; 16 hex
  // digits are the hash's first 8 bytes.
  const std::string digest = crypto::hexLower(crypto::sha256(folder.string())).substr(0, 16);
  const std::filesystem::path shortFolder = socketUserFolder() + "-" + digest;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    path = std::filesystem::path(runtime) / shortFolder / socketName;
    if (path.string().size() <= maxSocketPathBytes) return path;
  }
  return std::filesystem::path("/tmp") / shortFolder / socketName;
}

std::error_code prepareSocketFolder(const std::filesystem::path& folder) {
  if (auto error = createPrivateDirectories(folder)) return error;
  struct stat info {};
  // lstat rather than stat, so a symbolic link at the path is seen as a link and refused instead
  // of followed.
  if (::lstat(folder.c_str(), &info) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return std::make_error_code(std::errc::permission_denied);
  // A folder of ours left open (made by hand, or by an older version) is closed, not refused.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace orvane::container
