#pragma once

// What each quivel holds: workspaces, folders and files as the service's records, indexed so that
// listing a workspace of many files stays cheap, plus the quivel's change feed and test knobs.
// Changes go through ContentChanges; these functions only keep the records and their indexes.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/client/ServiceRecords.h"
#include "testing/fakeservice/ChangeFeed.h"
#include "testing/fakeservice/FileVersion.h"
#include "testing/fakeservice/ModelClock.h"

namespace orvane::testing {

enum class EntityKind { workspace, folder, file };

// The files one listing query matches, in listing order; pointers into QuivelContent::files.
using FileMatches = std::vector<const FileDTO*>;

struct QuivelContent {
  std::string ownerId;  // created_by_id of everything in the quivel

  // Records by id. Index vectors point into these maps, whose elements never move.
  std::unordered_map<std::string, WorkspaceDTO> workspaces;
  std::unordered_map<std::string, FolderDTO> folders;
  std::unordered_map<std::string, FileDTO> files;
  // Creation order, per workspace for folders and files.
  std::vector<const WorkspaceDTO*> workspaceOrder;
  std::unordered_map<std::string, std::vector<const FolderDTO*>> foldersByWorkspace;
  std::unordered_map<std::string, std::vector<const FileDTO*>> filesByWorkspace;
  // Each file's versions in creation order; the file's activeVersionId names one of them.
  std::unordered_map<std::string, std::vector<FileVersion>> versionsByFile;

  std::set<std::string> revoked;  // workspaces and folders the user lost access to
  ChangeFeed feed;
  std::optional<double> filesTotalOverride;
  // The most folders one listing answer holds; none: every folder in one answer.
  std::optional<std::size_t> foldersPageLimit;
  // Answers to file listing queries, by query; emptied by every change.
  std::map<std::string, FileMatches> fileListings;
};

struct ContentState {
  std::map<std::string, QuivelContent> quivels;
  // Every id ever given to a record, and its quivel; ids stay taken after a delete, as on the service.
  std::unordered_map<std::string, std::string> quivelOfId;
  std::uint64_t eventCount = 0;
  std::uint64_t mintedIds = 0;
  ModelClock clock;
};

namespace content {

// A fresh id for a record or version the service creates itself: prefix + "-" + a number, never
// one that is taken.
std::string mintId(ContentState& state, const std::string& prefix);

// Throws FakeServiceError unknownQuivel for a quivel the model does not have.
QuivelContent& requireQuivel(ContentState& state, const std::string& quivelId);

std::optional<EntityKind> kindOf(const QuivelContent& content, const std::string& id);

struct Location {
  std::string quivelId;
  QuivelContent* content = nullptr;
  EntityKind kind = EntityKind::file;
};
// Where a live record is; throws FakeServiceError unknownRecord otherwise.
Location locate(ContentState& state, const std::string& id);

// Records that must exist; throw FakeServiceError unknownRecord otherwise.
WorkspaceDTO& requireWorkspace(QuivelContent& content, const std::string& id);
FolderDTO& requireFolder(QuivelContent& content, const std::string& id);
FileDTO& requireFile(QuivelContent& content, const std::string& id);

// Inserts a record into its quivel. Its id must never have been used (duplicateRecord) and its
// parents must be in the same workspace (unknownRecord, invalidChange).
void insertWorkspace(ContentState& state, WorkspaceDTO workspace);
void insertFolder(ContentState& state, FolderDTO folder);
void insertFile(ContentState& state, FileDTO file);

// Moves the record to another workspace's index; the caller sets the record's fields.
void moveFolderToWorkspace(QuivelContent& content, FolderDTO& folder, const std::string& workspaceId);
void moveFileToWorkspace(QuivelContent& content, FileDTO& file, const std::string& workspaceId);

// Erases the record with everything below it.
void eraseTree(QuivelContent& content, EntityKind kind, const std::string& id);

// The folder and every folder below it.
std::set<std::string> folderSubtree(const QuivelContent& content, const FolderDTO& folder);

}  // namespace content
}  // namespace orvane::testing
