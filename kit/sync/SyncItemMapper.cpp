/*
 * Builds SyncItem rows for one domain from the service's workspace, folder and file records.
 * Workspaces and folders share baseItem, which makes the Finder name equal to the name. Files go
 * through the fileItem template, which derives the Finder name from the file type or extension and
 * takes the parent from the folder or else the workspace. The local fields are never set here and
 * stay false or absent, so the upsert's COALESCE keeps the stored base version, digest and
 * conflict id.
 */
#include "kit/sync/SyncItemMapper.h"

#include "kit/sync/PlaceholderContent.h"
#include "platform/text/UnicodeText.h"

namespace orvane::SyncItemMapper {

namespace {

// What every mapped item has; the local fields stay false and absent.
SyncItem baseItem(const std::string& id, std::string_view domain, const char* entity, const std::string& name,
                  const std::string& remoteUpdatedAt, const std::string& createdAt) {
  SyncItem s;
  s.id = id;
  s.domainId = std::string(domain);
  s.entity = entity;
  s.name = name;
  s.finderName = name;
  s.remoteUpdatedAt = remoteUpdatedAt;
  s.createdAt = createdAt;
  return s;
}

}  // namespace

SyncItem item(const WorkspaceDTO& workspace, std::string_view domain) {
  return baseItem(workspace.id, domain, "workspace", workspace.name, workspace.updatedAt, workspace.createdAt);
}

SyncItem item(const FolderDTO& folder, std::string_view domain) {
  SyncItem s = baseItem(folder.id, domain, "folder", folder.name, folder.updatedAt, folder.createdAt);
  // A folder without a parent folder hangs directly under its workspace.
  s.parentId = folder.parentId ? *folder.parentId : folder.workspaceId;
  s.trashedAt = folder.trashedAt;
  return s;
}

// Moves the record's texts into the item when it is handed over, copies them otherwise.
template <class File>
SyncItem fileItem(File&& file, std::string_view domain) {
  // The Finder name and the update time are worked out first, because the later lines may move
  // name, createdAt and the other texts out of file.
  SyncItem s;
  // Canvas and link files always get their placeholder extension appended; only other files go
  // through finderName, which avoids doubling an extension.
  if (file.fileType == PlaceholderContent::canvasFileType) {
    s.finderName = file.name + "." + std::string(PlaceholderContent::canvasExtension);
  } else if (file.fileType == PlaceholderContent::linkFileType) {
    s.finderName = file.name + "." + std::string(PlaceholderContent::linkExtension);
  } else {
    s.finderName = finderName(file.name, file.extension);
  }
  // Falls back to the creation time when the service sends no update time.
  s.remoteUpdatedAt = file.updatedAt ? *file.updatedAt : file.createdAt;
  s.domainId = std::string(domain);
  s.entity = "file";
  // folderId is tested before anything is moved, and only the chosen branch is moved from.
  s.parentId = file.folderId ? *std::forward<File>(file).folderId : std::forward<File>(file).workspaceId;
  s.id = std::forward<File>(file).id;
  s.name = std::forward<File>(file).name;
  s.createdAt = std::forward<File>(file).createdAt;
  s.fileType = std::forward<File>(file).fileType;
  s.size = file.size;
  s.mime = std::forward<File>(file).mime;
  s.extension = std::forward<File>(file).extension;
  s.activeVersionId = std::forward<File>(file).activeVersionId;
  s.status = std::forward<File>(file).status;
  s.externalUrl = std::forward<File>(file).externalUrl;
  s.thumbnailKey = std::forward<File>(file).thumbnailKey;
  s.trashedAt = std::forward<File>(file).trashedAt;
  return s;
}

SyncItem item(const FileDTO& file, std::string_view domain) { return fileItem(file, domain); }

SyncItem item(FileDTO&& file, std::string_view domain) { return fileItem(std::move(file), domain); }

std::string finderName(std::string_view name, const std::optional<std::string>& extension) {
  // An absent or empty extension leaves the name unchanged.
  if (!extension || extension->empty()) return std::string(name);
  // "Report.PDF" with extension "pdf" ends with ".pdf" once both are lower-cased, so it is
  // returned as is; "Report" would become "Report.pdf".
  if (text::hasSuffix(text::lowercased(name), "." + text::lowercased(*extension))) return std::string(name);
  return std::string(name) + "." + *extension;
}

}  // namespace orvane::SyncItemMapper
