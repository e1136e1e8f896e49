/*
 * Keeps the domains.json list. read parses the whole file on each call without a lock, while add,
 * markRemoving and remove take an exclusive lock on domains.lock, read the current list, change it
 * and hand it to write. write replaces the file by renaming a fsynced temporary. Holding the lock
 * across the read and the write keeps concurrent writers from losing each other's changes and lets
 * every writer share one temporary name. Failures of the file, the lock and JSON decoding all
 * surface as DomainControlError.
 */
#include "platform/fileprovider/host/DomainRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "platform/container/PrivateDirectories.h"
#include "platform/coordination/FileLock.h"
#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/fileprovider/host/FolderNaming.h"
#include "platform/json/JSON.h"

namespace orvane::fileprovider::host {
namespace {

using Kind = DomainControlError::Kind;

[[noreturn]] void writeFailed(const std::string& what, int e) {
  throw DomainControlError(Kind::registryWriteFailed, what + ": " + std::strerror(e), e);
}

void writeAll(int fd, const std::string& bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Any error but EINTR throws; a short write continues from the bytes already written.
    if (n < 0) writeFailed("cannot write " + path.string(), errno);
    done += static_cast<std::size_t>(n);
  }
}

std::unique_ptr<coordination::FileLock> lockExclusively(const std::filesystem::path& lockFile) {
  try {
    return std::make_unique<coordination::FileLock>(lockFile, coordination::FileLock::Mode::exclusive);
  } catch (const coordination::FileLockError& error) {
    // Lock failures are reported as a failed registry write, keeping the errno.
    throw DomainControlError(Kind::registryWriteFailed, error.what(), error.error);
  }
}

}  // namespace

DomainRegistry::DomainRegistry(std::filesystem::path folder, std::filesystem::path mountsRoot)
    : folder_(std::move(folder)),
      mountsRoot_(std::move(mountsRoot)),
      file_(folder_ / "domains.json"),
      lockFile_(folder_ / "domains.lock") {}

std::vector<RegisteredDomain> DomainRegistry::read() const {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    const int e = errno;
    // A missing file is an empty registry; any other open failure is unreadable.
    if (e == ENOENT) return {};
    throw DomainControlError(Kind::registryUnreadable, "cannot open " + file_.string() + ": " + std::strerror(e), e);
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // bad() catches a failed read; content that is not a list of domains is caught by the decode
  // below.
  if (in.bad()) throw DomainControlError(Kind::registryUnreadable, "cannot read " + file_.string());
  try {
    return json::decodeBytes<std::vector<RegisteredDomain>>(bytes.str());
  } catch (const json::DecodingError& error) {
    throw DomainControlError(Kind::registryUnreadable, file_.string() + " is not a list of domains: " + error.what());
  }
}

std::optional<RegisteredDomain> DomainRegistry::find(const DomainIdentifier& id) const {
  // Reads the file anew on each call, so the result reflects the latest rename.
  for (auto& domain : read()) {
    if (domain.id == id) return domain;
  }
  return std::nullopt;
}

RegisteredDomain DomainRegistry::add(const Domain& domain) {
  if (domain.identifier.empty()) throw DomainControlError(Kind::invalidDomain, "a domain needs an identifier");
  // The folder is made before locking because the lock file lives in it.
  if (auto error = container::createPrivateDirectories(folder_)) writeFailed("cannot create " + folder_.string(), error.value());
  auto lock = lockExclusively(lockFile_);
  // Read only once the lock is held, so a change another process wrote meanwhile is not
  // overwritten.
  auto domains = read();
  auto listed = std::find_if(domains.begin(), domains.end(), [&](const auto& d) { return d.id == domain.identifier; });
  // Same id and display name leaves nothing to rename; an entry marked removing is revived by
  // clearing the mark, and only then is the file written.
  if (listed != domains.end() && listed->displayName == domain.displayName) {
    if (!listed->beingRemoved()) return *listed;
    listed->removing.reset();
    write(domains);
    return *listed;
  }

  std::set<std::filesystem::path> reserved;
  for (const auto& other : domains) {
    // The domain's own folder is left out of the reserved set so a rename can keep or reuse it;
    // current is empty for a new domain.
    if (other.id != domain.identifier) reserved.insert(other.mountFolder);
  }
  const std::filesystem::path current = listed != domains.end() ? listed->mountFolder : "";
  // A renamed entry is built afresh, so any removing mark is cleared as well.
  RegisteredDomain entry{domain.identifier, domain.displayName,
                         chooseMountFolder(mountsRoot_, domain.displayName, domain.identifier, reserved, current).string(),
                         std::nullopt};
  if (listed != domains.end()) {
    *listed = entry;
  } else {
    domains.push_back(entry);
  }
  write(domains);
  return entry;
}

std::optional<RegisteredDomain> DomainRegistry::markRemoving(const DomainIdentifier& id) {
  // With no file there is nothing to mark, and no lock is taken.
  if (!std::filesystem::exists(file_)) return std::nullopt;
  auto lock = lockExclusively(lockFile_);
  auto domains = read();
  auto listed = std::find_if(domains.begin(), domains.end(), [&](const auto& d) { return d.id == id; });
  if (listed == domains.end()) return std::nullopt;
  if (!listed->beingRemoved()) {
    listed->removing = true;
    // Written only on the first mark, so repeated calls leave the file untouched.
    write(domains);
  }
  return *listed;
}

std::optional<RegisteredDomain> DomainRegistry::remove(const DomainIdentifier& id) {
  if (!std::filesystem::exists(file_)) return std::nullopt;
  auto lock = lockExclusively(lockFile_);
  auto domains = read();
  auto listed = std::find_if(domains.begin(), domains.end(), [&](const auto& d) { return d.id == id; });
  if (listed == domains.end()) return std::nullopt;
  // Copied before erase invalidates the iterator.
  RegisteredDomain removed = *listed;
  domains.erase(listed);
  write(domains);
  return removed;
}

void DomainRegistry::write(const std::vector<RegisteredDomain>& domains) const {
  const auto temporary = folder_ / "domains.json.tmp";
  const std::string bytes = json::encodeBytes(domains);
  // Every caller holds the exclusive lock, so no two writers use this fixed temporary name at
  // once; the file is created with mode 0600.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) writeFailed("cannot create " + temporary.string(), errno);
  try {
    writeAll(fd, bytes, temporary);
    // Flushed before the rename so the renamed file holds the full contents after a crash.
    if (::fsync(fd) != 0) writeFailed("cannot flush " + temporary.string(), errno);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // rename replaces domains.json in one step, so lock-free readers see either the old list or the
  // new one.
  if (::rename(temporary.c_str(), file_.c_str()) != 0) writeFailed("cannot replace " + file_.string(), errno);
}

}  // namespace orvane::fileprovider::host
