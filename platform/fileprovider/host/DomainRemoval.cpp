/*
 * Carries out a domain's removal: unmount its mount folder, move every file the caller lists as
 * pending into a dated folder under the home's recovery root, then remove the empty mount folder
 * and the domain's staging, replica and cache folders. Pending paths are all checked before
 * anything is moved. A failed move stops the removal before any deletion, and the error says where
 * the moved files went. Names are taken from firstFreeName, so existing files are never replaced.
 */
#include "platform/fileprovider/host/DomainRemoval.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/container/PrivateDirectories.h"
#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/fileprovider/host/FolderNaming.h"
#include "platform/fileprovider/host/HostLog.h"
#include "platform/log/Log.h"
#include "platform/text/UnicodeText.h"

namespace orvane::fileprovider::host {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void recoveryFailed(const std::string& detail, int e = 0) {
  throw DomainControlError(DomainControlError::Kind::recoveryFailed, detail, e);
}

std::chrono::year_month_day localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::string isoDate(const std::chrono::year_month_day& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// The path comes from the host's journal; it must stay inside the recovery folder.
bool staysInside(const fs::path& relative) {
  // Called on the normalized path: "a/../b" becomes "b" and passes, "a/.." becomes "." and fails,
  // and "../x" and "/etc" fail.
  if (relative.empty() || relative.has_root_path()) return false;
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

bool anythingAt(const fs::path& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symlink counts as taken; an error reads as
  // nothing there.
  return fs::exists(fs::symlink_status(path, ignored));
}

// Moves the file without replacing anything; across file systems by copy, then unlink.
void moveFile(const fs::path& from, const fs::path& to) {
  if (auto error = container::createPrivateDirectories(to.parent_path())) {
    recoveryFailed("cannot create " + to.parent_path().string() + ": " + error.message(), error.value());
  }
  fs::path target = to;
  if (anythingAt(target)) {
    // An occupied target gets another name from firstFreeName instead of being replaced.
    const auto name = firstFreeName(to.filename().string(), [&](const std::string& n) { return anythingAt(to.parent_path() / n); });
    target = to.parent_path() / name;
  }
  if (::rename(from.c_str(), target.c_str()) == 0) return;
  // EXDEV means the two paths are on different file systems; any other failure ends the move.
  if (errno != EXDEV) {
    const int e = errno;
    recoveryFailed("cannot move " + from.string() + " to " + target.string() + ": " + std::strerror(e), e);
  }
  std::error_code error;
  // copy_options::none fails instead of overwriting when the target exists; a partial copy is
  // removed before throwing.
  if (!fs::copy_file(from, target, fs::copy_options::none, error)) {
    fs::remove(target, error);
    recoveryFailed("cannot copy " + from.string() + " to " + target.string() + ": " + error.message(), error.value());
  }
  // The source is removed after the copy; a failure here is not reported.
  fs::remove(from, error);
}

// A domain's folder is one plain component below its root (see domainFolderName); a path that
// climbs or ends in "." would reach other domains' state, so it is never deleted.
bool removalOwnsFolder(const fs::path& folder) {
  // An empty path, or one ending in a separator, has no filename and is refused.
  if (folder.empty() || !folder.has_filename()) return false;
  for (const auto& part : folder) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

// A recovery folder that holds no file after a failed removal goes, so retries leave no trail of
// empty folders.
void removeRecoveryWithoutFiles(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Any non-directory entry, or one whose type cannot be read, keeps the folder.
    if (!it->is_directory(error)) return;
  }
  // Removed only when the walk finished without error and found directories alone.
  if (!error) fs::remove_all(folder, error);
}

void removeQuietly(const fs::path& folder) {
  // An empty path means the domain has no such folder.
  if (folder.empty()) return;
  if (!removalOwnsFolder(folder)) {
    hostLog().error("orvane fileprovider: refusing to delete " + folder.string() + ": not a folder of one domain");
    return;
  }
  std::error_code error;
  fs::remove_all(folder, error);
  if (error) hostLog().error("orvane fileprovider: cannot delete " + folder.string() + ": " + error.message());
}

}  // namespace

DomainRemoval::DomainRemoval(fs::path home, Unmount unmount, Today today)
    : home_(std::move(home)), unmount_(std::move(unmount)), today_(today ? std::move(today) : Today(localToday)) {}

fs::path DomainRemoval::recoveryFolder(const RegisteredDomain& domain) const {
  const std::string date = " " + isoDate(today_());
  std::string name = folderName(domain.displayName);
  // A display name that yields an empty folder name falls back to the id.
  if (name.empty()) name = folderName(domain.id);
  const auto root = home_ / "Orvane Recovery";
  // The date suffix " YYYY-MM-DD" takes 11 bytes, so the name is trimmed to maxFolderNameBytes
  // minus 11 before the suffix is added.
  const auto chosen = firstFreeName(text::prefixFittingBytes(name, maxFolderNameBytes - date.size()) + date,
                                    [&](const std::string& candidate) { return anythingAt(root / candidate); });
  return root / chosen;
}

std::optional<fs::path> DomainRemoval::run(const RegisteredDomain& domain, const DomainFolders& folders,
                                           const ListPending& listPending) const {
  // Unmounted first, before the pending list is taken.
  unmount_(domain.mountFolder);
  const std::vector<PendingFile> pending = listPending();
  std::optional<fs::path> recovery;
  if (!pending.empty()) {
    for (const auto& file : pending) {
      // All paths are checked before the recovery folder exists, so one bad path throws with
      // nothing created or moved.
      if (!staysInside(file.relativePath.lexically_normal())) {
        recoveryFailed("refusing to recover " + file.relativePath.string() + ": not a path inside the mount");
      }
    }
    recovery = recoveryFolder(domain);
    if (auto error = container::createPrivateDirectories(*recovery)) {
      recoveryFailed("cannot create " + recovery->string() + ": " + error.message(), error.value());
    }
    for (const auto& file : pending) {
      try {
        moveFile(file.stagingFile, *recovery / file.relativePath.lexically_normal());
      } catch (const DomainControlError& error) {
        hostLog().error("orvane fileprovider: removal of " + domain.id + " stopped, nothing deleted: " + error.detail);
        // Staging files not yet moved stay in place and no folder is deleted, so the removal can
        // be run again.
        removeRecoveryWithoutFiles(*recovery);
        throw DomainControlError(error.kind, error.detail + " (files moved so far are in " + recovery->string() + ")",
                                 error.errorNumber);
      }
    }
    hostLog().notice("orvane fileprovider: " + std::to_string(pending.size()) + " file(s) of " + domain.displayName +
                     " not yet uploaded were moved to " + recovery->string());
  }

  // rmdir succeeds only on an empty folder; a mount folder that still holds something is kept and
  // logged, not treated as an error.
  if (::rmdir(domain.mountFolder.c_str()) != 0 && errno != ENOENT) {
    const int e = errno;
    hostLog().notice("orvane fileprovider: kept " + domain.mountFolder + ": " + std::strerror(e));
  }
  removeQuietly(folders.staging);
  removeQuietly(folders.replica);
  removeQuietly(folders.cache);
  // Nullopt when nothing was pending.
  return recovery;
}

}  // namespace orvane::fileprovider::host
