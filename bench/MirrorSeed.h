#pragma once

// A plausible mirror of one domain for the read benchmarks: ten workspaces, 990 folders under
// them and files under the folders, written through the kit in pages.

#include <cstddef>
#include <string>
#include <vector>

#include "kit/sync/SyncDatabase.h"

namespace orvane::bench {

struct MirrorShape {
  static constexpr int workspaces = 10;
  static constexpr int folders = 990;
};

// count items of domain: the workspaces first, then the folders, then files.
std::vector<SyncItem> plausibleMirror(int count, const std::string& domain);

// The id of folder number i (0 <= i < MirrorShape::folders) in plausibleMirror's items.
std::string folderId(const std::vector<SyncItem>& items, int i);

// Workspace "Design" holding folder "Archive" (folderId) with files "Scan <n>.pdf" of varied
// sizes; with namesRepeatEvery, file n is named after n % namesRepeatEvery, so names repeat.
// Written in one upsert, with the domain's cursor set.
void seedOneFolder(const SyncDatabase& db, const std::string& domain, const std::string& folderId, int files,
                   int namesRepeatEvery = 0);

// Upserts the items in pages of pageSize, one transaction each.
void seed(const SyncDatabase& db, const std::vector<SyncItem>& items, std::size_t pageSize = 500);

}  // namespace orvane::bench
