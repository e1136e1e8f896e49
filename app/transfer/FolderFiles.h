#pragma once

// The local files a dropped path stands for. A regular file dropped directly is one item; a
// dropped folder gives every regular file below it, in the order the directories list them. Only
// regular files count: inside the folder each entry is judged by its own type and links are never
// followed, so nothing outside the tree is read and no upload waits on a pipe; links, FIFOs,
// sockets and devices are skipped, and so are entries whose name starts with "." (a hidden folder
// is not entered). A folder that cannot be opened is skipped. A dropped link is skipped too.
//
// Blocking file-system calls: run it on a worker. Any thread; nothing throws. A stop request
// ends the walk early and gives an empty list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orvane::app {

struct StagedLocalItem {
  std::string localPath;                    // absolute
  std::optional<std::string> relativePath;  // none when dropped directly; else "<folder>/<path below>"
  std::string name;                         // the last path component
  std::int64_t size = 0;                    // 0 when it cannot be read
  friend bool operator==(const StagedLocalItem&, const StagedLocalItem&) = default;
};

std::vector<StagedLocalItem> collectFolderFiles(const std::filesystem::path& dropped, std::stop_token stop = {});

}  // namespace orvane::app
