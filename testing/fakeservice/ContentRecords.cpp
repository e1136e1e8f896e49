/*
 * Builds new records with every field the service requires, credited to the quivel's owner and
 * created and updated at the given instant. Records are only built here; content::insert* puts
 * them into the maps and indexes.
 */
#include "testing/fakeservice/ContentRecords.h"

#include "testing/fakeservice/FakeServiceError.h"

namespace orvane::testing::records {

WorkspaceDTO newWorkspace(const QuivelContent& content, std::string quivelId, std::string id, std::string name,
                          const std::string& now) {
  WorkspaceDTO workspace;
  workspace.id = std::move(id);
  workspace.name = std::move(name);
  workspace.quivelId = std::move(quivelId);
  // The number of workspaces already in the creation order: the first gets 0, the third 2.
  workspace.order = static_cast<double>(content.workspaceOrder.size());
  workspace.showFiles = true;
  workspace.createdById = content.ownerId;
  workspace.createdAt = now;
  workspace.updatedAt = now;
  return workspace;
}

FolderDTO newFolder(const QuivelContent& content, std::string quivelId, std::string workspaceId,
                    std::optional<std::string> parentId, std::string id, std::string name, const std::string& now) {
  FolderDTO folder;
  folder.id = std::move(id);
  folder.name = std::move(name);
  folder.quivelId = std::move(quivelId);
  folder.workspaceId = std::move(workspaceId);
  folder.parentId = std::move(parentId);
  folder.createdById = content.ownerId;
  folder.createdAt = now;
  folder.updatedAt = now;
  return folder;
}

FileDTO newFile(const QuivelContent& content, std::string quivelId, std::string workspaceId,
                std::optional<std::string> folderId, std::string id, std::string name, FileOptions options,
                const std::string& now) {
  // Checked first, so an unknown type throws before any record is built.
  if (options.fileType != "regular" && options.fileType != "canvas" && options.fileType != "link") {
    throw FakeServiceError(FakeServiceError::Kind::invalidChange, "no file type '" + options.fileType + "'");
  }
  FileDTO file;
  file.id = std::move(id);
  file.fileType = std::move(options.fileType);
  file.name = std::move(name);
  file.extension = std::move(options.extension);
  file.mime = std::move(options.mime);
  file.size = options.size;
  // Every new file is "ready"; size, extension and mime come from the options as given.
  file.status = "ready";
  file.quivelId = std::move(quivelId);
  file.workspaceId = std::move(workspaceId);
  file.folderId = std::move(folderId);
  file.externalUrl = std::move(options.externalUrl);
  // Taken as given; addFile lists this version in the file's version list afterwards.
  file.activeVersionId = std::move(options.activeVersionId);
  file.createdById = content.ownerId;
  file.createdAt = now;
  file.updatedAt = now;
  return file;
}

}  // namespace orvane::testing::records
