#include "kit/sync/SyncItemMapper.h"

#include "kit/sync/PlaceholderContent.h"
#include "platform/text/UnicodeText.h"

namespace orvane::SyncItemMapper {

SyncItem item(const WorkspaceDTO& workspace, std::string_view domain) {
  SyncItem s;
  s.id = workspace.id;
  s.domainId = std::string(domain);
  s.entity = "workspace";
  s.name = workspace.name;
  s.finderName = workspace.name;
  s.remoteUpdatedAt = workspace.updatedAt;
  s.createdAt = workspace.createdAt;
  return s;
}

SyncItem item(const FolderDTO& folder, std::string_view domain) {
  SyncItem s;
  s.id = folder.id;
  s.domainId = std::string(domain);
  s.parentId = folder.parentId ? *folder.parentId : folder.workspaceId;
  s.entity = "folder";
  s.name = folder.name;
  s.finderName = folder.name;
  s.remoteUpdatedAt = folder.updatedAt;
  s.trashedAt = folder.trashedAt;
  s.createdAt = folder.createdAt;
  return s;
}

SyncItem item(const FileDTO& file, std::string_view domain) {
  SyncItem s;
  s.id = file.id;
  s.domainId = std::string(domain);
  s.parentId = file.folderId ? *file.folderId : file.workspaceId;
  s.entity = "file";
  s.fileType = file.fileType;
  s.name = file.name;
  if (file.fileType == PlaceholderContent::canvasFileType) {
    s.finderName = file.name + "." + std::string(PlaceholderContent::canvasExtension);
  } else if (file.fileType == PlaceholderContent::linkFileType) {
    s.finderName = file.name + "." + std::string(PlaceholderContent::linkExtension);
  } else {
    s.finderName = finderName(file.name, file.extension);
  }
  s.size = file.size;
  s.mime = file.mime;
  s.extension = file.extension;
  s.activeVersionId = file.activeVersionId;
  s.status = file.status;
  s.externalUrl = file.externalUrl;
  s.thumbnailKey = file.thumbnailKey;
  s.remoteUpdatedAt = file.updatedAt ? *file.updatedAt : file.createdAt;
  s.trashedAt = file.trashedAt;
  s.createdAt = file.createdAt;
  return s;
}

std::string finderName(std::string_view name, const std::optional<std::string>& extension) {
  if (!extension || extension->empty()) return std::string(name);
  if (text::hasSuffix(text::lowercased(name), "." + text::lowercased(*extension))) return std::string(name);
  return std::string(name) + "." + *extension;
}

}  // namespace orvane::SyncItemMapper
