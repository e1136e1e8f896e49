/*
 * Finds and handles folders the service created late from a resent creation. watch records a
 * resent creation's folder together with the namesakes known before its first attempt. among
 * matches listed rows against those watches by place, name, unknown id and creation time within
 * window. takeOver moves a watch to a folder this device later put in the watched folder's place.
 * emptyOnService reports whether the service lists anything inside a folder.
 */
#include "kit/writeback/LateFolderTwins.h"

#include <cstdio>
#include <ctime>
#include <set>

#include "kit/writeback/LostFolderCreation.h"
#include "kit/writeback/ServiceListing.h"

namespace orvane::lateFolderTwins {
namespace {

// A service time ("2026-03-01T09:00:00.000Z"), to the second; none when it is not one.
std::optional<std::chrono::sys_seconds> serviceTime(const std::string& text) {
  std::tm parts{};
  char zoneOrFraction = 0;
  // %c catches the character after the seconds: '.' before a fraction, which is then dropped, or
  // 'Z'. Any other character fails, so times compare to the second.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zoneOrFraction) != 7) {
    return std::nullopt;
  }
  if (zoneOrFraction != 'Z' && zoneOrFraction != '.') return std::nullopt;
  // tm counts years from 1900 and months from 0. timegm reads the fields as UTC.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return std::chrono::sys_seconds(std::chrono::seconds(timegm(&parts)));
}

bool madeAroundTheSameTime(const std::string& a, const std::string& b) {
  const auto first = serviceTime(a);
  const auto second = serviceTime(b);
  if (!first || !second) return false;
  // Compares the absolute difference with window. Folders made 599 seconds apart are within ten
  // minutes; 601 seconds apart are not. An unparseable time never counts, so it never yields a
  // twin.
  return (*first > *second ? *first - *second : *second - *first) <= window;
}

// Only a live folder in the watch's domain and parent, under exactly the watched name, counts.
bool isNamesakeOf(const FolderTwinWatch& watch, const SyncItem& row) {
  return row.entity == "folder" && !row.trashedAt && row.domainId == watch.domainId &&
         row.parentId == watch.parentId && row.name == watch.name;
}

}  // namespace

std::optional<FolderTwinWatch> watch(const std::string& templateId, const SyncItem& made, const std::string& name,
                                     const std::optional<std::string>& knownBefore) {
  // Without the earlier namesakes or a parent, no watch is made.
  if (!knownBefore || !made.parentId) return std::nullopt;
  return FolderTwinWatch{templateId, made.id, made.domainId, *made.parentId, name, *knownBefore, made.createdAt};
}

std::vector<SyncItem> among(const std::vector<FolderTwinWatch>& watches, const std::vector<SyncItem>& rows) {
  // The user's folder, and the user's next folder where it left, are a creation's own.
  std::set<std::string> own;
  // known[i] holds the namesakes of watches[i], so the two vectors stay aligned by index.
  std::vector<std::set<std::string>> known;
  known.reserve(watches.size());
  for (const FolderTwinWatch& w : watches) {
    own.insert(w.folderId);
    known.push_back(lostFolderCreation::decodedNamesakes(w.knownNamesakes));
  }
  std::vector<SyncItem> twins;
  for (const SyncItem& row : rows) {
    // Any watch's own folder is excluded against every watch, not only its own.
    if (own.contains(row.id)) continue;
    for (std::size_t i = 0; i < watches.size(); ++i) {
      const FolderTwinWatch& w = watches[i];
      if (isNamesakeOf(w, row) && !known[i].contains(row.id) &&
          madeAroundTheSameTime(row.createdAt, w.folderCreatedAt)) {
        twins.push_back(row);
        // Stops at the first matching watch, so a row is added once even if it matches several.
        break;
      }
    }
  }
  return twins;
}

void takeOver(const SyncDatabase& db, const SyncItem& folder, const std::string& creation) {
  if (folder.entity != "folder" || folder.trashedAt || !folder.parentId) return;
  // Each watch is a copy, so it can be changed and recorded again.
  for (FolderTwinWatch w : db.folderTwinWatches(folder.domainId)) {
    if (w.parentId != *folder.parentId || w.name != folder.name || w.folderId == folder.id) continue;
    // A folder made by the watch's own creation is that creation's late result, so it never takes
    // over.
    if (!creation.empty() && w.templateId == creation) continue;
    // Still there under the name: a folder put beside it is no successor.
    if (const auto watched = db.item(w.folderId); watched && isNamesakeOf(w, *watched)) continue;
    // The watch now follows this folder, so among treats it as the creation's own.
    w.folderId = folder.id;
    db.recordFolderTwinWatch(w);
  }
}

bool emptyOnService(const APIClient& api, const SyncDatabase& db, const SyncItem& folder) {
  const std::string workspaceId = serviceListing::workspaceOf(db, folder);
  for (const FolderDTO& other : serviceListing::folders(api, folder.domainId, workspaceId, false)) {
    // Any service folder whose parent is this one makes it non-empty; files are checked the same
    // way below, by folderId.
    if (other.parentId == folder.id) return false;
  }
  for (const serviceListing::FilePlace& file : serviceListing::filePlaces(api, folder.domainId, workspaceId)) {
    if (file.folderId == folder.id) return false;
  }
  return true;
}

}  // namespace orvane::lateFolderTwins
