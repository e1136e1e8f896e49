#pragma once

// The host's steps to remove a domain from disk, in this order:
//   1. the mount is taken down (an injected step, which unmounts lazily when busy), so that no
//      write lands after the files are listed;
//   2. the files the user wrote that were not yet written back are listed (an injected step), and
//      each moves to <home>/Orvane Recovery/<name> <YYYY-MM-DD>/<its path in the mount> (" (2)" ...
//      when that folder exists), and a log line names the folder;
//   3. the mount folder is deleted when it is empty (never the user's files), then the replica,
//      cache and staging folders.
// Nothing the user wrote is deleted: when a move fails, the removal stops there, keeps every other
// file where it was and throws DomainControlError recoveryFailed; files already moved stay in the
// recovery folder. A failing unmount or listing step stops the removal too (its exception passes
// through).
// Failures to delete in step 3 are logged and do not stop the rest; a folder whose path holds "."
// or ".." is never deleted (logged).
//
// Calling thread; nothing shared.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/fileprovider/host/DomainRegistry.h"

namespace orvane::fileprovider::host {

// A staged file not yet written back: where the user sees it and where its bytes are.
struct PendingFile {
  std::filesystem::path relativePath;  // inside the mount folder
  std::filesystem::path stagingFile;
};

// Where a domain keeps things besides its mount folder.
struct DomainFolders {
  std::filesystem::path replica;  // FileProvider/<domain>/
  std::filesystem::path cache;    // Caches/FileProvider/<domain>/
  std::filesystem::path staging;  // FileProvider/<domain>/staging/
};

class DomainRemoval {
 public:
  using Unmount = std::function<void(const std::filesystem::path& mountFolder)>;
  using ListPending = std::function<std::vector<PendingFile>()>;
  using Today = std::function<std::chrono::year_month_day()>;

  // home: where "Orvane Recovery" goes. today: the local date by default.
  DomainRemoval(std::filesystem::path home, Unmount unmount, Today today = {});

  // The recovery folder when there were pending files.
  std::optional<std::filesystem::path> run(const RegisteredDomain& domain, const DomainFolders& folders,
                                           const ListPending& listPending) const;
  std::optional<std::filesystem::path> run(const RegisteredDomain& domain, const DomainFolders& folders,
                                           const std::vector<PendingFile>& pending) const {
    return run(domain, folders, [&] { return pending; });
  }

 private:
  std::filesystem::path recoveryFolder(const RegisteredDomain& domain) const;

  const std::filesystem::path home_;
  const Unmount unmount_;
  const Today today_;
};

}  // namespace orvane::fileprovider::host
