#pragma once

// Where the programs' Unix sockets live. A socket path holds at most 107 bytes, so a socket is
// never under the data folder, whose path grows with the home's:
//   ORVANE_HOME set   <ORVANE_HOME>/run/<name>
//   otherwise         $XDG_RUNTIME_DIR/orvane/<name> (an absolute value only), else /tmp/orvane-<uid>/<name>
// When that passes 107 bytes: $XDG_RUNTIME_DIR/orvane-<uid>-<16 hex digits of the folder's
// SHA-256>/<name>, or the same under /tmp when that is still too long: short, and still one folder
// per ORVANE_HOME. A socket name longer than /tmp leaves room for is the caller's mistake. Both programs call this,
// so they agree. Reads the environment at the call; any thread.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvane::container {

inline constexpr std::size_t maxSocketPathBytes = 107;

std::filesystem::path socketPath(std::string_view socketName);

// Makes the socket's folder (and its parents) with mode 0700 when missing, closes a folder of this
// user that others may enter (mode 0700), and refuses anything else at that path, a symbolic link
// included (errc::permission_denied).
std::error_code prepareSocketFolder(const std::filesystem::path& folder);

}  // namespace orvane::container
