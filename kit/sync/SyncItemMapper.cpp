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
  s.parentId = folder.parentId ? *folder.parentId : folder.workspaceId;
  s.trashedAt = folder.trashedAt;
  return s;
}

SyncItem item(const FileDTO& file, std::string_view domain) {
  SyncItem s = baseItem(file.id, domain, "file", file.name, file.updatedAt ? *file.updatedAt : file.createdAt,
                        file.createdAt);
  s.parentId = file.folderId ? *file.folderId : file.workspaceId;
  s.fileType = file.fileType;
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
  s.trashedAt = file.trashedAt;
  return s;
}

std::string finderName(std::string_view name, const std::optional<std::string>& extension) {
  if (!extension || extension->empty()) return std::string(name);
  if (text::hasSuffix(text::lowercased(name), "." + text::lowercased(*extension))) return std::string(name);
  return std::string(name) + "." + *extension;
}

}  // namespace orvane::SyncItemMapper
