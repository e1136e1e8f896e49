#pragma once

#include <filesystem>
#include <system_error>

namespace orvane::container {

// Creates directory and each missing parent with mode 0700, so that nothing the programs keep is
// readable by other users. Directories that already exist keep their mode. Another process creating
// the same directory at the same time is not an error.
std::error_code createPrivateDirectories(const std::filesystem::path& directory);

}  // namespace orvane::container
