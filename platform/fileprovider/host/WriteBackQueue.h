#pragma once

// Sends one domain's local writes to the extension, local first: a staged file goes after its
// last release and a settle period (reopening or renaming it starts the period again), as
// createItem under its provisional identifier (a retry after a crash meets the extension's
// resume row) or modifyItem with the copy's base version. Renames and unlinks that touch staged
// or held files are decided here (SavePlanner.h), so that editors' atomic saves reach the service
// as one new version of the same item.
//
// The FUSE handlers call, with the mount's facts (relative paths, replica items):
//   create                     -> create           open with write access -> openForWrite
//   release (of those handles) -> release          rename                 -> rename
//   unlink                     -> unlink
// and StagingArea directly for write, read, truncate and fsync on the handles. rename and unlink
// return false for what is an ordinary namespace call, which the caller then makes itself;
// otherwise they reply once through `reply` with 0 or an errno, possibly before returning.
//
// No thread waits on the network: pump() makes the calls that are due and returns, never more
// than maxInFlight at once; the extension's completions take each write on (store, retry, next
// step). Failures keep the file and try again after backoff(attempts); an unreachable service
// stops sending until errorResolved(). The owner's timer calls pump() at the time it returns, and
// again whenever events.wake says something became due sooner.
//
// No write ever drops another's unsent bytes. When the service's version wins (a conflict), the
// item is gone there or the service refuses an edit of it for good (not allowed, a name it cannot
// take), the bytes of that write and of every later one of the item go to the
// recovery folder, "<keptFolder> <date>/<path in the mount>", and none is sent on top of the
// winner. A file still open when the host stopped is never sent as it is: resume() copies it to
// the recovery folder and leaves it interrupted until the user writes it again.
//
// Made by make() (completions keep the queue alive). Any method from any thread, the event
// callbacks on the extension's threads or the caller's, never under the queue's lock. Lock
// order: the queue's lock, then the staging area's.

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/concurrency/ContinuousClock.h"
#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/ReplicatedExtension.h"
#include "platform/fileprovider/host/Replica.h"
#include "platform/fileprovider/host/SavePlanner.h"
#include "platform/fileprovider/host/StagingArea.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {

// Two seconds doubled per failure, at most five minutes.
std::chrono::milliseconds defaultBackoff(int attempts);

struct WriteBackSetup {
  std::shared_ptr<ReplicatedExtension> extension;
  std::shared_ptr<Replica> replica;
  std::shared_ptr<StagingArea> staging;
  std::function<bool(std::string_view name)> isKeepLocal;  // such names are never sent
  std::shared_ptr<const ContinuousClock> clock;
  // Where the user's bytes go when they cannot be sent: a date is added to its name and the
  // file keeps its path in the mount below it.
  std::filesystem::path keptFolder;
  std::chrono::milliseconds settle = std::chrono::seconds(1);
  std::function<std::chrono::milliseconds(int attempts)> backoff = defaultBackoff;
  WallClock wallClock = std::chrono::system_clock::now;  // stamps retries and dates recovery folders
  std::size_t maxInFlight = 4;  // writes with the extension at once
  // Takes a sent write's bytes (moving the file) as the item's content at the version it made.
  std::function<void(const ItemPtr& item, const std::filesystem::path& bytes)> keepSent = {};
  // Whether the item's current bytes are on their way to an editor's backup of it: its next
  // version goes once they are here, or the service would have replaced them. Called under the
  // queue's lock.
  std::function<bool(const ItemIdentifier& item)> backupFetching = {};
};

struct WriteBackEvents {
  // A write reached the service: the item to store and the inode the mount shows it at; sentAs is
  // the identifier it went under (the provisional one of a created file). Also a namespace change,
  // which carries no edit of the user's (edit false): a conflict the file shows stays.
  std::function<void(Inode inode, const ItemIdentifier& sentAs, const ItemPtr& item, bool edit)> sent;
  // The service's version won over a local edit: the inode is in conflict and its cached content
  // is stale; the edit's bytes were moved to kept.
  std::function<void(Inode inode, const ItemPtr& item, const std::filesystem::path& kept)> conflict;
  // A send failed; the write stays and is tried again.
  std::function<void(Inode inode, const std::exception_ptr& error)> failed;
  // A write can never be sent (the item or its folder is gone on the service, or the service
  // refused it for good): its bytes were moved to kept and its row went; an item still there
  // shows the service's version again.
  std::function<void(Inode inode, const std::exception_ptr& error, const std::filesystem::path& kept)> rescued;
  // A file open when the host stopped was copied to kept by resume(); it stays, interrupted.
  std::function<void(Inode inode, const std::filesystem::path& kept)> interrupted;
  // A deletion of the queue's own reached the service.
  std::function<void(Inode inode, const ItemIdentifier& identifier)> deletedOnService;
  std::function<void()> wake;
};

// A name as the mount sees it; inode 0 and no item: nothing there.
struct MountName {
  Inode inode = 0;
  std::filesystem::path relativePath{};
  std::optional<ReplicaItem> item{};  // the replica's item, when the service knows it
};

struct RenameRequest {
  MountName source;
  MountName target;
  ItemIdentifier targetParent;  // the identifier of the folder the target is in
  // The bytes the source shows when only the cache holds them (a local row with nothing staged):
  // a backup that takes a name that is sent becomes a new file with them.
  std::optional<std::filesystem::path> sourceBytes{};
};

struct RenameOutcome {
  bool handled = false;
  // After a fold: the target's identifier now shows at the source's inode.
  std::optional<ItemIdentifier> rebound{};
  Inode reboundInode = 0;
};

using ErrnoReply = std::function<void(int error)>;

class WriteBackQueue : public std::enable_shared_from_this<WriteBackQueue> {
 public:
  static std::shared_ptr<WriteBackQueue> make(WriteBackSetup setup, WriteBackEvents events);
  WriteBackQueue(const WriteBackQueue&) = delete;
  WriteBackQueue& operator=(const WriteBackQueue&) = delete;

  // Takes the journal's rows over after a start: each closed one is due at once (sent once, as it
  // is); one still open when the host stopped becomes interrupted, copied to the recovery folder
  // and not sent; held names stay held.
  void resume();

  // named runs in the same commit as the new file's journal row, with its inode (the caller
  // records the name the file shows under there).
  StagedOpen create(const std::filesystem::path& relativePath, const std::function<void(Inode)>& named = {});
  StagedOpen openForWrite(const WriteOpen& request);
  void release(StagingHandle handle);

  RenameOutcome rename(const RenameRequest& request, ErrnoReply reply);
  // Returns false for an ordinary deleteItem the caller makes; the staged writes of the name stay
  // until it tells deleted(), so a refused or offline delete loses nothing.
  bool unlink(const MountName& name, ErrnoReply reply);
  // The caller's deleteItem of the inode's item succeeded: its unsent writes go.
  void deleted(Inode inode);

  // ---- namespace changes the caller made in the replica already (WriteBackNamespace.cpp) ----
  // Each is journalled (stored) before it returns and sent in the background, in the order made
  // per item, a folder's creation before anything in it: an item made here keeps its local
  // identifier until the service has answered, and what follows waits until then.

  // A folder made here under a local identifier: its row in the replica and its journalled
  // creation in one commit (a mkdir is answered after one sync of the disk, not two). Returns
  // what Replica::addLocalFolder does.
  std::pair<Inode, ReplicaChanges> makeFolder(const ReplicaItem& folder, const std::string& name);
  // The item took another name or folder here; retypes: the name's extension changed
  // (renameChangesExtension), so the service gets a new item under it and the old one goes.
  void moved(Inode inode, Inode parent, const std::string& name, bool renames, bool reparents, bool retypes,
             const ItemVersion& version);
  // The item was removed here: its unsent writes go, the service deletes it (a folder made here
  // and not yet sent is simply never sent).
  void removed(Inode inode, const ItemVersion& version);

  // The bytes a backup shows arrived after a new document took its old name (WriteBackBackups.cpp):
  // if it has taken a name that is sent since, it is created there with them.
  void backupFetched(Inode inode, const std::filesystem::path& bytes);
  // A folder took another name or parent here: the backups below it, and the documents they
  // stepped aside from, are at their new paths (WriteBackBackups.cpp).
  void folderMoved(const std::filesystem::path& from, const std::filesystem::path& to);

  // The host is gone as a killed one would be: nothing more is sent, and answers still to come
  // are dropped without touching the journal, the replica or the staging area, which the next
  // host takes up as they stood.
  void abandon();

  // The service is reachable again: everything waiting goes now.
  void errorResolved();
  // Sends what is due; returns when the next write falls due, if any is waiting for time.
  std::optional<ContinuousClock::Instant> pump();

  // For the status attribute: a held name shows as the item it holds.
  bool isHeld(const std::filesystem::path& relativePath) const;
  // Sending stopped on an unreachable service, until errorResolved().
  bool offline() const;
  // Nothing is with the extension, no answer is still being told to the events, and pump()
  // would send nothing now: what waits, waits for time, a close or the network.
  bool settled() const;
  // As settled(), but calls may still be with the extension (every call prepared has reached it).
  // held: the owner sends nothing now (a read found the service unreachable), so what is due waits.
  bool idle(bool held) const;

 private:
  struct Entry {
    StagedWrite write;
    std::optional<ContinuousClock::Instant> due;  // absent while open, in flight or offline
    bool inFlight = false;
    bool deleteAfterSend = false;  // the name went while the write was with the extension
    // An edit with the extension when the host stopped: it goes again before the changes of its
    // name journalled since, as it went before them, until it is answered.
    bool resent = false;
    // A creation: the name and folder it was sent under, for the deletion of what it makes.
    std::string sentName{};
    Inode sentFolder = 0;
    // A new file found waiting for its folder's creation: folderGeneration_ at the time.
    mutable std::optional<std::uint64_t> waitsForFolder{};
  };
  struct Call;  // one prepared extension call
  struct OpEntry {
    NamespaceOp op;
    std::optional<ContinuousClock::Instant> due;  // absent while in flight or offline
    bool inFlight = false;
    // Sent by a host that stopped while it was under way: the service may have done it.
    bool mayHaveReached = false;
    // Found waiting for an item or folder the service has not made yet: folderGeneration_ then.
    mutable std::optional<std::uint64_t> waitsForCreation{};
  };
  struct OpCall {  // one prepared namespace call
    std::int64_t row = 0;
    NamespaceKind kind = NamespaceKind::folder;
    Inode inode = 0;
    ItemProperties item{};
    ItemFields fields{};
    ItemVersion baseVersion{};
    ItemIdentifier identifier{};  // remove: what goes
    bool nothingToSend = false;
    std::exception_ptr error{};  // the call cannot be made: this is its answer
  };

  WriteBackQueue(WriteBackSetup setup, WriteBackEvents events);

  // ---- under mutex_ ----
  NameHolds holds(const MountName& name) const;
  std::vector<Entry*> entriesOf(Inode inode);
  void settleLater(Entry& entry);
  void dropEntry(Entry& entry);
  // The inode's name went here: its moves and renames across extensions not under way go from
  // the journal too (WriteBackNames.cpp).
  void dropRenames(Inode inode);
  // The entry is in flight and its name went: what it makes on the service goes after it (a
  // creation's, by a deletion in the journal that its answer names).
  void withdraw(Entry& entry);
  // The journal row of the deletion of what the entry makes, when it is a withdrawn creation: it
  // is then sent (again) only to learn what it made.
  std::optional<std::int64_t> removalOf(const Entry& entry) const;
  // A backup whose item has a successor (WriteBackBackups.cpp). Renamed to a name that is sent, it
  // becomes a new file: its unsent edits, or else a copy of the bytes it shows, are created there.
  void releaseBackup(const RenameRequest& request);
  // Renamed to another keep-local name, it stays held under that name.
  void moveBackupHold(const std::filesystem::path& from, const std::filesystem::path& to);
  // A new file whose creation is under way (or was sent and waits to go again) took a keep-local
  // name: what the creation makes goes once it is made, and the file stays here with the bytes it
  // shows.
  void withdrawIntoBackup(Inode inode);
  // The bytes of a write being sent, staged again as a new file of this machine's under
  // identifier, so they stay whatever the write's answer does to its item.
  void stageLocalCopy(const StagedWrite& write, const ItemIdentifier& identifier);
  // Holds change in the replica's journal first, so a restarted host takes a save up where it stood.
  void keepHold(const HeldName& hold);
  void dropHold(const std::filesystem::path& name);
  void update(const Entry& entry);
  // What one pass over the journal asks of every entry, gathered once so that the pass stays
  // linear in the journal's length.
  struct Blockers {
    std::unordered_map<ItemIdentifier, std::int64_t> firstWrite;  // oldest row of each item's writes
    std::unordered_set<ItemIdentifier> writing;                    // items with a write in flight
    std::unordered_set<Inode> writingInodes;
    std::unordered_set<Inode> renamed;  // inodes with a change of name still in the journal
    // Moves, retypes and removals still in the journal: in all, and by inode those before its
    // first one.
    int namesFreed = 0;
    std::unordered_map<Inode, int> namesFreedBefore;
  };
  Blockers blockers() const;
  bool sendable(const Entry& entry, ContinuousClock::Instant now, const Blockers& blocks) const;
  Call prepare(Entry& entry);

  void journalOp(NamespaceOp op);
  // Whether the inode still has a local identifier (its creation is not answered yet).
  bool unresolved(Inode inode) const;
  bool opSendable(const OpEntry& entry, ContinuousClock::Instant now, const Blockers& blocks) const;
  OpCall prepareOp(OpEntry& entry);

  // ---- outside the lock (sending: WriteBackQueue.cpp; names: WriteBackNames.cpp) ----
  void issueOp(const OpCall& call);
  // carried: a retype's, the version of the contents the new item was made from.
  void opFinished(std::int64_t row, const ItemPtr& item, const std::exception_ptr& error,
                  const std::optional<ItemVersion>& carried = std::nullopt);
  // A retype: the item's contents, then the new item, then the old one's deletion.
  void retype(const OpCall& call);
  // The retype's new item is made and the inode shows it: the journal keeps only the old item's
  // deletion, and edits made from the old item's contents go on the new item.
  void retypeMade(const OpCall& call, const ItemPtr& created, const std::optional<ItemVersion>& carried);
  // The bytes a retype made its new item from are that item's content: kept as its cached copy.
  void keepRetypedBytes(const ItemPtr& created, const std::filesystem::path& contents) const;
  void issue(const Call& call);
  void finished(std::int64_t row, const ItemPtr& item, bool fetchAgain, const std::exception_ptr& error);
  // The end of a sent write once the replica has its answer; whether the item must go now.
  bool settle(std::int64_t row, const ItemPtr& item);
  // Moves (or copies) a staged file to the recovery folder, at the file's path in the mount;
  // returns where it went.
  std::filesystem::path keep(const StagedWrite& write, bool copy = false) const;
  // Under the lock: every unsent write of the identifier but row goes to the recovery folder.
  std::vector<std::filesystem::path> keepLaterWrites(const ItemIdentifier& identifier, std::int64_t row);
  // Under the lock: every unsent write that `matches` starts from the item as the service now has it.
  void rebaseWaitingWrites(const ItemPtr& item, const std::function<bool(const StagedWrite&)>& matches);
  std::optional<ItemIdentifier> parentOf(const std::filesystem::path& relativePath) const;
  // The inode of the folder a path is in, by the replica's names.
  std::optional<Inode> folderOf(const std::filesystem::path& relativePath) const;
  // A folder's identifier, also once it went here (its deletion may still be in the journal).
  std::optional<ItemIdentifier> folderIdentifier(Inode folder) const;
  void wake() const;
  bool isAbandoned() const;
  static ItemProperties propertiesOf(const ReplicaItem& item);

  const WriteBackSetup setup_;
  const WriteBackEvents events_;
  const log::Logger log_{"app.orvane.desktop.fileprovider", "writeback"};

  mutable std::mutex mutex_;  // guards the fields below
  std::map<std::int64_t, Entry> entries_;                // by journal row
  std::map<std::filesystem::path, HeldName> holds_;      // by held name, as in the journal
  std::map<std::int64_t, OpEntry> ops_;                  // by namespace journal row
  // Moves on whenever something waiting for an item's creation may no longer wait (an answer from
  // the service, a move or removal here), so that a pump looks up again only then what it found
  // waiting: with hundreds queued, doing it on every pump held the lock every mkdir waits for.
  std::uint64_t folderGeneration_ = 0;
  bool offline_ = false;
  bool abandoned_ = false;
  int answering_ = 0;  // answers taken from the entries and not yet told to the events
  int issuing_ = 0;    // calls prepared and not yet handed to the extension
  // When the last pump said to come back (absent: only when woken); writes that settle later
  // need not wake it.
  std::optional<ContinuousClock::Instant> comesBack_;
  bool uploadsFull_ = false;  // the last pump left no place for another upload: an answer wakes it
};

}  // namespace orvane::fileprovider::host
