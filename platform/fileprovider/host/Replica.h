#pragma once

// One domain's replica: what the mount shows, kept in FileProvider/<domain>/replica.sqlite. It
// holds the working set's items as the extension last enumerated them, the sync anchor they are
// current to, the inode number of every identifier ever seen, and the journal of local writes
// staged but not yet written back, with the items editors hold aside while they save. The FUSE
// callbacks answer lookup, getattr and readdir from it alone, so every query is one indexed read.
//
// Applying an enumeration is one transaction: the items, the deletions and the new anchor land
// together or not at all, and the answer is what the kernel must be told (ReplicaItem.h).
//
// Local rows are the mount's own: files written here that the service does not know yet (their
// identifiers are local, see isLocalIdentifier), and names the write path gives items before the
// service hears of it (an item stepped aside under a backup name, a file saved over another).
// An enumeration of the whole working set keeps local rows and rows with staged writes.
//
// Sections and their files: queries (Replica.cpp), applying enumerations (ReplicaApply.cpp), the
// staging journal (ReplicaJournal.cpp), the namespace journal (ReplicaNamespaceJournal.cpp), held
// names (ReplicaHolds.cpp), local rows (ReplicaLocal.cpp).
//
// Thread safety: every method may be called from any thread. Reads run on a connection of their
// own, so a lookup never waits behind an applied enumeration (WAL). Throws sqlite::SQLiteError
// for database failures and ReplicaError for the rest.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileprovider/Enumerator.h"
#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/ReplicatedExtension.h"
#include "platform/fileprovider/host/ItemStatus.h"
#include "platform/fileprovider/host/ReplicaItem.h"

namespace orvane::sqlite {
class Connection;
class Database;
}  // namespace orvane::sqlite

namespace orvane::fileprovider::host {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// One local write kept in the staging folder until the extension has it.
struct StagedWrite {
  std::int64_t row = 0;  // the journal's key, given by addStagedWrite
  Inode inode = 0;
  ItemIdentifier identifier{};  // the item's, or a provisional one for a new file
  bool provisional = false;
  std::filesystem::path relativePath{};  // where the user wrote it, relative to the mount
  std::string stagingName{};             // the file's name in the staging folder
  std::optional<ItemVersion> baseVersion{};  // the version the copy started from; absent for a new file
  StagedState state = StagedState::pending;
  int attempts = 0;
  std::chrono::system_clock::time_point nextAttemptAt{};
  // Its name went while it was being sent: what it makes on the service is deleted after.
  bool withdrawn = false;
  friend bool operator==(const StagedWrite&, const StagedWrite&) = default;
};

// A namespace change made here and not yet sent, kept until the service has it. retype: a move
// to a name whose extension differs, which the service's rename cannot give, sent as a new file
// with the item's contents under the new name and the old item deleted.
enum class NamespaceKind { folder, move, retype, remove };
struct NamespaceOp {
  std::int64_t row = 0;  // the journal's key, given by addNamespaceOp
  NamespaceKind kind = NamespaceKind::folder;
  // remove of inode 0: what a creation withdrawn here made, named by the creation's provisional
  // identifier until its answer names the item; parentInode and name are where it was sent.
  Inode inode = 0;
  Inode parentInode = 0;  // folder, move: the folder it goes into
  std::string name{};     // folder, move: the name it gets
  bool renames = false;    // move: the name changes
  bool reparents = false;  // move: the folder changes
  std::optional<ItemVersion> baseVersion{};  // move, remove: the version it applies to
  // remove: what goes, when not the inode's item; retype: the new item's provisional identifier
  std::optional<ItemIdentifier> identifier{};
  StagedState state = StagedState::pending;  // pending or sending
  int attempts = 0;
  friend bool operator==(const NamespaceOp&, const NamespaceOp&) = default;
};

// Times the user set on an item (utimensat, touch -d, rsync -a, cp -p), for the content they were
// set on: the content version, or none for the staged write's, whose answer names it later.
struct UserTimes {
  std::chrono::system_clock::time_point accessed{};
  std::chrono::system_clock::time_point modified{};
  std::optional<Bytes> contentVersion{};
  friend bool operator==(const UserTimes&, const UserTimes&) = default;
};

// Where a listing page ended: the last child it gave.
struct ListingCursor {
  std::string filename;
  Inode inode = 0;
  static ListingCursor after(const ReplicaItem& item) { return {item.filename, item.inode}; }
};

// A synced item an editor stepped aside under a keep-local name (vim's "file~"), kept until the
// save ends: nothing was sent for it. replaced: a file came under origin since, and is the
// item's next version.
struct HeldName {
  std::filesystem::path name;  // the keep-local name, relative to the mount
  ReplicaItem item;            // the item as it was when it stepped aside
  std::filesystem::path origin;
  bool replaced = false;
  friend bool operator==(const HeldName&, const HeldName&) = default;
};

// A file that must not be lost when the domain goes: where the user saw it and where it is.
struct StagedFile {
  std::filesystem::path relativePath;
  std::filesystem::path stagingFile;
  friend bool operator==(const StagedFile&, const StagedFile&) = default;
};

class Replica {
 public:
  // Opens or creates the database (and its folder). stagingFolder only names where staged files
  // are; clock stamps first-seen content versions.
  Replica(const std::filesystem::path& databaseFile, std::filesystem::path stagingFolder,
          WallClock clock = std::chrono::system_clock::now);
  ~Replica();
  Replica(const Replica&) = delete;
  Replica& operator=(const Replica&) = delete;

  // ---- queries (Replica.cpp) ----

  // Any item, trashed ones included (the kernel may still hold their inode).
  std::optional<ReplicaItem> item(Inode inode) const;
  // A child the folder lists; never a trashed one.
  std::optional<ReplicaItem> child(Inode parent, std::string_view name) const;
  // The listed item at a path relative to the mount's root ("" and "." parts are skipped); the
  // root's own item for an empty path.
  std::optional<ReplicaItem> itemAt(const std::filesystem::path& relativePath) const;
  // The folder's listed children in byte order of names, at most limit of them, starting after
  // the cursor, so a large folder is read a page at a time.
  std::vector<ReplicaItem> children(Inode parent, const std::optional<ListingCursor>& after,
                                   std::size_t limit) const;
  // Where the item shows, relative to the mount (empty for the root); absent when it does not
  // show: unknown, trashed, or under a trashed or missing folder.
  std::optional<std::filesystem::path> path(Inode inode) const;
  std::optional<Inode> inodeOf(const ItemIdentifier& identifier) const;
  // The identifier the inode has now (a local one until the service made the item).
  std::optional<ItemIdentifier> identifierOf(Inode inode) const;
  // The identifier's inode, given now if it has none (a new file's provisional identifier).
  Inode assignInode(const ItemIdentifier& identifier);
  // Absent until a full enumeration stored one.
  std::optional<SyncAnchor> anchor() const;
  // The calls body makes on this thread share one commit, so a change and its journal row are
  // stored together when this returns; all or nothing.
  void together(const std::function<void()>& body);
  // Every call is on disk when it returns, safe from a crash of this program; this makes all of
  // them safe from a crash of the machine too, as a file system's fsync does. Throws ReplicaError.
  void makeDurable() const;

  // ---- applying enumerations (ReplicaApply.cpp) ----

  // The whole working set (and the root container's item, if among them) replaces what the
  // replica holds: anything not listed is deleted. anchor: absent when the extension has none.
  ReplicaChanges replaceWorkingSet(const std::vector<ItemPtr>& items, const std::optional<SyncAnchor>& anchor);
  // Changes since the stored anchor. An identifier both updated and deleted stays (the update
  // wins); deleting a folder deletes what it holds; unknown identifiers are ignored.
  ReplicaChanges applyChanges(const std::vector<ItemPtr>& updated, const std::vector<ItemIdentifier>& deleted,
                              const SyncAnchor& anchor);

  // What the extension answered a call of the host's own (the item a creation, modification or
  // fetch returned, or an item it deleted), applied at once as applyChanges does, with the anchor
  // left where it is: the next enumeration reports the same change again and finds nothing to do.
  // An answer's name is the service's; the item shows under the name AnswerNames.h gives it.
  ReplicaChanges applyAnswers(const std::vector<ItemPtr>& updated, const std::vector<ItemIdentifier>& deleted);

  // ---- the staging journal (ReplicaJournal.cpp) ----

  // Stores the write (its row is ignored) and returns its row.
  std::int64_t addStagedWrite(const StagedWrite& write);
  // Replaces every field of the write's row. Throws ReplicaError noSuchStagedWrite.
  void updateStagedWrite(const StagedWrite& write);
  // Does nothing when the row is gone already.
  void removeStagedWrite(std::int64_t row);
  // Gives the write a row after every row the journal has had, so that it is sent after the
  // others of its item and is its inode's latest; returns the new row. Throws ReplicaError
  // noSuchStagedWrite.
  std::int64_t moveStagedWriteLast(std::int64_t row);
  // Every write not yet written back, soonest next attempt first.
  std::vector<StagedWrite> stagedWrites() const;
  // The latest write staged for the inode, if any.
  std::optional<StagedWrite> stagedWrite(Inode inode) const;
  // Every staged file with where the user saw it, in journal order.
  std::vector<StagedFile> pendingStagedFiles() const;

  // ---- the namespace journal (ReplicaNamespaceJournal.cpp) ----
  // Stored when each call returns (safe from a crash of this program), like the staging journal.

  // Stores the op (its row is ignored) and returns its row.
  std::int64_t addNamespaceOp(const NamespaceOp& op);
  void updateNamespaceOp(const NamespaceOp& op);
  // Does nothing when the row is gone already.
  void removeNamespaceOp(std::int64_t row);
  // In the order they were made.
  std::vector<NamespaceOp> namespaceOps() const;

  // ---- times set by the user (ReplicaTimes.cpp) ----

  void setUserTimes(Inode inode, const UserTimes& times);
  // The item's content changes here (a write opens): the times it had go.
  void dropUserTimes(Inode inode);
  // The staged write's answer: times set on it belong to this content version now.
  void settleUserTimes(Inode inode, const Bytes& contentVersion);
  // Every inode's, for a listing.
  std::map<Inode, UserTimes> userTimes() const;
  std::optional<UserTimes> userTimes(Inode inode) const;

  // ---- held names (ReplicaHolds.cpp) ----
  // Beside the staging journal, so that a host started after a crash takes an editor's save up
  // where it stood. Each call is stored when it returns.

  // Stores the hold under its name, replacing one there.
  void putHold(const HeldName& hold);
  // Does nothing when no hold has the name.
  void removeHold(const std::filesystem::path& name);
  std::vector<HeldName> holds() const;

  // ---- local rows (ReplicaLocal.cpp) ----

  // A new file's row at the inode the write path gave it, under the identifier the inode has:
  // empty, writable, shown at once.
  ReplicaChanges addLocalFile(Inode inode, const ReplicaItem& folder, const std::string& name);
  // A new folder's row, under a fresh local identifier with an inode of its own: empty, shown at
  // once. Returns the inode too.
  std::pair<Inode, ReplicaChanges> addLocalFolder(const ReplicaItem& folder, const std::string& name);
  // The row shows under another name or folder; nothing else of it changes.
  ReplicaChanges moveLocally(Inode inode, const ReplicaItem& folder, const std::string& name);
  // The row goes (the inode number stays with its identifier).
  ReplicaChanges removeLocally(Inode inode);
  // The identifier takes the inode over: its item shows there, under the name and folder the
  // inode's row had, if it had one. The identifier's former inode keeps its row under a fresh
  // local identifier (keepFormer) or loses it. Nothing happens when the identifier is there already.
  ReplicaChanges rebind(const ItemIdentifier& identifier, Inode inode, bool keepFormer);
  // An item the write-back is deleting while no row names it any more (the old item of a rename
  // across extensions): listings that still hold it do not bring it back meanwhile.
  void setLeaving(const ItemIdentifier& identifier, bool leaving);

 private:
  struct Collector;
  Inode assignInode(sqlite::Connection& c, const ItemIdentifier& identifier);
  // Returns the item's inode.
  Inode upsert(sqlite::Connection& c, const ItemProperties& p, std::chrono::system_clock::time_point now,
               Collector& changes);
  void remove(sqlite::Connection& c, const ReplicaItem& item, Collector& changes);
  void applyOn(sqlite::Connection& c, const std::vector<ItemPtr>& updated, const std::vector<ItemIdentifier>& deleted,
               std::chrono::system_clock::time_point now, Collector& changes);
  void storeAnchor(sqlite::Connection& c, const std::optional<SyncAnchor>& anchor);

  const std::filesystem::path stagingFolder_;
  const WallClock clock_;
  const std::filesystem::path logFile_;  // the database's write-ahead log
  const std::unique_ptr<sqlite::Database> database_;
  mutable std::mutex leavingMutex_;
  std::set<ItemIdentifier> leaving_;
};

}  // namespace orvane::fileprovider::host
