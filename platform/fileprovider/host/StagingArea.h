#pragma once

// Local writes of one domain, kept in its staging folder (FileProvider/<domain>/staging/) until
// the write-back queue has sent them. Opening a file for writing makes a staging file — a copy of
// the cached content unless the open truncates — and its row in the replica's journal, with the
// version the copy started from (and a provisional identifier for a new file), before the call
// returns; after a crash the journal names every file that still has to go.
//
// One inode has at most one staging file that is still being written: a second open of a file
// whose write is pending shares it. A row is "open" in the journal from the open until the
// write-back queue sees the last release, so a restarted host knows what was never closed. A file whose write is being sent is never written again
// (the extension reads it during the call): an open then gets a fresh copy and a row of its own,
// which the queue sends after the first.
//
// The write-back queue opens, creates and releases (it decides when a row can be sent); the FUSE
// handlers call the rest directly with the handle the open gave:
//   write  -> write          read  -> read (of a file with a staging file)
//   setattr(size) with fh -> truncate; without one the caller opens, truncates and releases
//   fsync -> sync, fsyncdir -> syncNames  getattr -> stagedSize
// Journal rows and staging files are on disk when their call returns, safe from a crash of this
// program, but the machine's crash can take what no fsync has reached yet, as on any local file
// system. fsync makes the staging file, its folder and the journal durable and sends nothing
// (editors fsync a temp file just before renaming it); fsyncdir the folder and the journal.
//
// Thread safety: any method from any thread. Handles are numbers; an unknown one throws
// StagingError unknownHandle; a failed system call throws StagingError io with its errno. The
// replica is shared and must outlive the area.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/fileprovider/host/Replica.h"

namespace orvane::fileprovider::host {

using StagingHandle = std::uint64_t;

// What the caller knows of a file opened for writing.
struct WriteOpen {
  Inode inode = 0;
  ItemIdentifier identifier{};
  std::filesystem::path relativePath{};
  std::optional<ItemVersion> baseVersion{};   // the version the cache file holds
  std::optional<std::filesystem::path> cacheFile{};  // the content to copy; none: start empty
  bool truncate = false;                      // O_TRUNC: no copy
};

// A new file: its identity, when the write path already knows whose contents these will be
// (a file made under the name of one held aside), else a provisional one is made.
struct WriteCreate {
  std::filesystem::path relativePath{};
  std::optional<ItemIdentifier> identifier{};
  std::optional<ItemVersion> baseVersion{};
};

struct StagedOpen {
  StagingHandle handle = 0;
  StagedWrite write;  // the journal row the handle writes into
};

class StagingArea {
 public:
  StagingArea(std::shared_ptr<Replica> replica, std::filesystem::path folder);
  ~StagingArea();  // closes handles still open; files and rows stay
  StagingArea(const StagingArea&) = delete;
  StagingArea& operator=(const StagingArea&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path fileOf(const StagedWrite& write) const { return folder_ / write.stagingName; }

  // Shares the inode's staged file unless it is being sent. With no staged file, no cache file
  // and no truncation there is nothing to start from: throws StagingError noContents (a staged
  // copy was sent since the caller looked; it asks again).
  StagedOpen open(const WriteOpen& request);
  // A provisional identifier (unless given) with an inode of its own, an empty staging file.
  StagedOpen create(const WriteCreate& request);

  std::size_t write(StagingHandle handle, std::uint64_t offset, std::span<const char> data);
  // Fewer bytes than asked only at the end of the file.
  std::size_t read(StagingHandle handle, std::uint64_t offset, std::span<char> into);
  void truncate(StagingHandle handle, std::uint64_t size);
  void sync(StagingHandle handle);
  void syncNames() const;
  // The handle's inode when this was the inode's last open handle.
  std::optional<Inode> release(StagingHandle handle);

  // A new row with a copy of the write's file, pending, for the same inode.
  StagedWrite duplicate(const StagedWrite& from);
  // A new file's pending row for an inode that shows already (a backup that becomes a file of its
  // own): a provisional identifier, a copy of bytes.
  StagedWrite stageCopy(Inode inode, const std::filesystem::path& relativePath, const std::filesystem::path& bytes);

  std::size_t openHandles(Inode inode) const;
  // The size of the inode's latest staging file; absent when it has none.
  std::optional<std::uint64_t> stagedSize(Inode inode) const;
  // Drops the row and its file (open handles keep reading and writing the unlinked file).
  void discard(const StagedWrite& write);

 private:
  struct OpenFile {
    int fd = -1;
    Inode inode = 0;
  };
  StagedOpen openFile(const StagedWrite& write, bool truncate);
  int fdOf(StagingHandle handle) const;
  void syncFolder() const;

  const std::shared_ptr<Replica> replica_;
  const std::filesystem::path folder_;

  mutable std::mutex mutex_;  // guards the fields below
  StagingHandle nextHandle_ = 1;
  std::map<StagingHandle, OpenFile> open_;
};

// A fresh identifier for a file the service does not know yet; the extension keys its resume
// row by it, so a retry after a crash continues the same creation.
ItemIdentifier provisionalIdentifier();

}  // namespace orvane::fileprovider::host
