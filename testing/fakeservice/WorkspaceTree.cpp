/*
 * Flattens a workspace into path-to-id records: folders first, then files. Each path is built by
 * walking the parent folders up, anything under a trashed or unknown folder is dropped, and
 * repeated paths get a "#n" suffix.
 */
#include "testing/fakeservice/WorkspaceTree.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace orvane::testing {
namespace {

// The folder's path with a trailing "/", or nothing when it or a folder above it is trashed.
std::optional<std::string> folderPath(const QuivelContent& content, const std::optional<std::string>& folderId) {
  std::string path;
  for (auto id = folderId; id;) {
    const auto it = content.folders.find(*id);
    // An unknown parent is treated like a trashed one and drops the record.
    if (it == content.folders.end() || it->second.trashedAt) return std::nullopt;
    // Prepends, so walking up from c under b under a builds "c/", then "b/c/", then "a/b/c/".
    path = it->second.name + "/" + path;
    id = it->second.parentId;
  }
  return path;
}

// The name clients show: the extension added unless the name already ends with it.
std::string shownName(const FileDTO& file) {
  if (!file.extension || file.extension->empty()) return file.name;
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  const std::string suffix = lower("." + *file.extension);
  // Case-insensitive: "Report.PDF" with extension "pdf" stays as it is, while "Report" becomes
  // "Report.pdf".
  return lower(file.name).ends_with(suffix) ? file.name : file.name + "." + *file.extension;
}

void insertUnique(std::map<std::string, std::string>& records, const std::string& path, const std::string& id) {
  std::string at = path;
  // Counts from 2: a path taken once gives "x#2", taken twice "x#3".
  for (int n = 2; records.contains(at); ++n) at = path + "#" + std::to_string(n);
  records.emplace(at, id);
}

}  // namespace

std::map<std::string, std::string> workspaceRecords(const QuivelContent& content, const std::string& workspaceId) {
  std::map<std::string, std::string> records;
  if (const auto folders = content.foldersByWorkspace.find(workspaceId); folders != content.foldersByWorkspace.end()) {
    for (const FolderDTO* folder : folders->second) {
      // The folder's own id starts the walk, so a trashed folder is left out along with its
      // contents.
      if (const auto path = folderPath(content, folder->id)) insertUnique(records, *path, "");
    }
  }
  if (const auto files = content.filesByWorkspace.find(workspaceId); files != content.filesByWorkspace.end()) {
    for (const FileDTO* file : files->second) {
      if (file->trashedAt) continue;
      const auto folder = folderPath(content, file->folderId);
      if (!folder) continue;
      insertUnique(records, *folder + shownName(*file), file->id);
    }
  }
  return records;
}

}  // namespace orvane::testing
