/*
 * Builds synthetic mirror items in a fixed layout and writes them through SyncDatabase, either in
 * pages or in one upsert. In plausibleMirror the workspaces come first, then the folders, then the
 * files. Every parent is an earlier item in the vector, and folderId relies on this layout to find
 * a folder by position.
 */
#include "MirrorSeed.h"

namespace orvane::bench {

std::vector<SyncItem> plausibleMirror(int count, const std::string& domain) {
  constexpr int kContainers = MirrorShape::workspaces + MirrorShape::folders;
  std::vector<SyncItem> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    SyncItem s;
    s.id = "item-" + std::to_string(i) + "-5f0c6a2e-8d1b-4c1f-9e3a-b7d2c4e6f801";
    s.domainId = domain;
    s.remoteUpdatedAt = "2026-02-14T10:20:30.123Z";
    s.createdAt = "2026-01-02T03:04:05.678Z";
    if (i < MirrorShape::workspaces) {
      s.entity = "workspace";
      s.name = "Workspace " + std::to_string(i);
    } else if (i < kContainers) {
      s.entity = "folder";
      // Folder i belongs to workspace i % 10, which is always an earlier item: folder 23 goes
      // under workspace 3.
      s.parentId = items[static_cast<std::size_t>(i % MirrorShape::workspaces)].id;
      s.name = "Folder " + std::to_string(i);
    } else {
      s.entity = "file";
      // File i goes under folder i % 990: file 1005 lands on item 10 + 15 = 25.
      s.parentId = items[static_cast<std::size_t>(MirrorShape::workspaces + i % MirrorShape::folders)].id;
      s.fileType = "regular";
      s.name = "Document " + std::to_string(i) + ".pdf";
      // Sizes cycle through 0 to 976 KiB, so file 1954 is back to zero.
      s.size = 1024.0 * (i % 977);
      s.mime = "application/pdf";
      s.extension = "pdf";
      s.activeVersionId = "version-" + std::to_string(i);
      s.status = "ready";
      s.thumbnailKey = "thumbs/" + std::to_string(i) + ".jpg";
    }
    s.finderName = s.name;
    items.push_back(std::move(s));
  }
  return items;
}

std::string folderId(const std::vector<SyncItem>& items, int i) {
  // Folders start right after the workspaces, so folder i sits at index 10 + i.
  return items[static_cast<std::size_t>(MirrorShape::workspaces + i)].id;
}

void seed(const SyncDatabase& db, const std::vector<SyncItem>& items, std::size_t pageSize) {
  for (std::size_t first = 0; first < items.size(); first += pageSize) {
    // The last page may be short: 1201 items with pages of 500 go in as 500, 500 and 201.
    const auto last = std::min(items.size(), first + pageSize);
    db.upsert(std::vector<SyncItem>(items.begin() + static_cast<std::ptrdiff_t>(first),
                                    items.begin() + static_cast<std::ptrdiff_t>(last)));
  }
}

void seedOneFolder(const SyncDatabase& db, const std::string& domain, const std::string& folderId, int files,
                   int namesRepeatEvery) {
  std::vector<SyncItem> items;
  SyncItem workspace;
  workspace.id = "workspace-1";
  workspace.domainId = domain;
  workspace.entity = "workspace";
  workspace.name = workspace.finderName = "Design";
  workspace.remoteUpdatedAt = workspace.createdAt = "2026-01-02T03:04:05Z";
  // The folder and the files start as copies of the workspace, inheriting its domain and
  // timestamps.
  SyncItem folder = workspace;
  folder.id = folderId;
  folder.entity = "folder";
  folder.parentId = workspace.id;
  folder.name = folder.finderName = "Archive";
  items.push_back(workspace);
  items.push_back(folder);
  for (int i = 0; i < files; ++i) {
    SyncItem s = workspace;
    s.id = "file-" + std::to_string(i) + "-5f0c6a2e-8d1b-4c1f-9e3a-b7d2c4e6f801";
    s.parentId = folderId;
    s.entity = "file";
    s.fileType = "regular";
    // With namesRepeatEvery 3, files 0 to 5 are named Scan 0, 1, 2, 0, 1, 2, while their ids stay
    // distinct.
    s.name = s.finderName = "Scan " + std::to_string(namesRepeatEvery > 0 ? i % namesRepeatEvery : i) + ".pdf";
    s.extension = "pdf";
    s.mime = "application/pdf";
    s.size = 1024.0 * (i % 977);
    s.activeVersionId = "version-" + std::to_string(i);
    s.remoteUpdatedAt = "2026-02-14T10:20:30Z";
    items.push_back(std::move(s));
  }
  db.upsert(items);
  db.setCursor(domain, "cursor-1");
}

}  // namespace orvane::bench
