/*
 * Keeps staging files and their journal rows in step. open, create, duplicate and stageCopy each
 * make a file in folder_ named "w-" plus random hex and add its row through the replica. openFile
 * then hands out a numbered handle that open_ maps to a descriptor and inode. write, read,
 * truncate and sync look the descriptor up under mutex_ and then work without the lock; release
 * closes it and reports whether the inode has no other handle. The row-making methods hold mutex_
 * across their replica calls.
 */
#include "platform/fileprovider/host/StagingArea.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/fileprovider/host/StagingError.h"

namespace orvane::fileprovider::host {
namespace {

// Each byte gives two hex digits, so 12 bytes make 24 characters and 16 make 32. The engine is per
// thread and seeded once from random_device, so no lock is needed.
std::string randomHex(std::size_t bytes) {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned>(engine() & 0xff);
    out += digits[b >> 4];
    out += digits[b & 0xf];
  }
  return out;
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file) {
  // errno is saved first, before building the message can change it.
  const int error = errno;
  throw StagingError::io(error, what + " " + file.string() + ": " + std::strerror(error));
}

// The staging file for a new row: a copy of source, or empty.
void makeFile(const std::filesystem::path& file, const std::optional<std::filesystem::path>& source) {
  if (source) {
    std::error_code ec;
    // An existing file of that name is overwritten. Copy errors come back in ec and become
    // StagingError io with its value.
    std::filesystem::copy_file(*source, file, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw StagingError::io(ec.value(), "copy to " + file.string() + ": " + ec.message());
    return;
  }
  // Made empty with mode 0600 and closed at once; openFile reopens it for the handle.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("create", file);
  ::close(fd);
}

}  // namespace

// localIdentifierPrefix followed by 32 hex digits.
ItemIdentifier provisionalIdentifier() { return std::string(localIdentifierPrefix) + randomHex(16); }

StagingArea::StagingArea(std::shared_ptr<Replica> replica, std::filesystem::path folder)
    : replica_(std::move(replica)), folder_(std::move(folder)) {
  // This overload throws when the folder cannot be made, so the construction fails.
  std::filesystem::create_directories(folder_);
}

StagingArea::~StagingArea() {
  // Only descriptors are closed; nothing is synced.
  for (const auto& [handle, file] : open_) ::close(file.fd);
}

StagedOpen StagingArea::open(const WriteOpen& request) {
  std::lock_guard lock(mutex_);
  std::optional<StagedWrite> latest = replica_->stagedWrite(request.inode);
  // A row that is not being sent is shared: the new handle writes into the same staging file.
  if (latest && latest->state != StagedState::sending) {
    // Open in the journal before the handle is given: a crash from here on leaves it interrupted.
    if (latest->state != StagedState::open) {
      latest->state = StagedState::open;
      replica_->updateStagedWrite(*latest);
    }
    // The request's truncate passes on as O_TRUNC, so the shared file is emptied.
    return openFile(*latest, request.truncate);
  }
  // The caller saw a staged copy that has been sent since: starting empty would lose its bytes.
  if (!latest && !request.cacheFile && !request.truncate) throw StagingError::noContents(request.inode);

  // Reached with no row, or with the row being sent; either way a new file and row are made.
  StagedWrite write;
  write.inode = request.inode;
  write.state = StagedState::open;
  write.stagingName = "w-" + randomHex(12);
  write.relativePath = request.relativePath;
  std::optional<std::filesystem::path> source;
  if (latest) {
    // The row being sent stays as it is; this one follows it with the newest bytes.
    write.identifier = latest->identifier;
    write.provisional = latest->provisional;
    write.baseVersion = latest->baseVersion;
    write.relativePath = latest->relativePath;
    // Copies from the file being sent, which holds the newest bytes.
    source = fileOf(*latest);
  } else {
    write.identifier = request.identifier;
    write.baseVersion = request.baseVersion;
    source = request.cacheFile;
  }
  // Truncation overrides any source, so the new file starts empty.
  if (request.truncate) source.reset();
  makeFile(fileOf(write), source);
  // The row number the replica returns is recorded in the returned write.
  write.row = replica_->addStagedWrite(write);
  // The file was just made with the wanted contents, so no truncation is needed here.
  return openFile(write, false);
}

StagedOpen StagingArea::create(const WriteCreate& request) {
  std::lock_guard lock(mutex_);
  StagedWrite write;
  const ItemIdentifier provisional = provisionalIdentifier();
  // The inode is assigned under the provisional identifier even when the request supplies the
  // row's identifier.
  write.inode = replica_->assignInode(provisional);
  write.identifier = request.identifier.value_or(provisional);
  // Provisional only when the request gave no identifier.
  write.provisional = !request.identifier;
  write.baseVersion = request.baseVersion;
  write.relativePath = request.relativePath;
  write.stagingName = "w-" + randomHex(12);
  write.state = StagedState::open;
  makeFile(fileOf(write), std::nullopt);
  write.row = replica_->addStagedWrite(write);
  return openFile(write, false);
}

StagedWrite StagingArea::duplicate(const StagedWrite& from) {
  std::lock_guard lock(mutex_);
  // Keeps every field of from, including identifier, baseVersion and relativePath; only the name,
  // state, attempts and row are new.
  StagedWrite write = from;
  write.stagingName = "w-" + randomHex(12);
  write.state = StagedState::pending;
  write.attempts = 0;
  makeFile(fileOf(write), fileOf(from));
  write.row = replica_->addStagedWrite(write);
  return write;
}

StagedWrite StagingArea::stageCopy(Inode inode, const std::filesystem::path& relativePath,
                                   const std::filesystem::path& bytes) {
  std::lock_guard lock(mutex_);
  StagedWrite write;
  write.inode = inode;
  // A fresh provisional identifier, even though the inode already exists.
  write.identifier = provisionalIdentifier();
  write.provisional = true;
  write.relativePath = relativePath;
  write.stagingName = "w-" + randomHex(12);
  write.state = StagedState::pending;
  makeFile(fileOf(write), bytes);
  write.row = replica_->addStagedWrite(write);
  return write;
}

StagedOpen StagingArea::openFile(const StagedWrite& write, bool truncate) {
  const auto file = fileOf(write);
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | (truncate ? O_TRUNC : 0));
  if (fd < 0) fail("open", file);
  // Handles count up from 1 under the caller's lock.
  const StagingHandle handle = nextHandle_++;
  open_.emplace(handle, OpenFile{fd, write.inode});
  return StagedOpen{handle, write};
}

int StagingArea::fdOf(StagingHandle handle) const {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  if (it == open_.end()) throw StagingError::unknownHandle(handle);
  return it->second.fd;
}

std::size_t StagingArea::write(StagingHandle handle, std::uint64_t offset, std::span<const char> data) {
  const int fd = fdOf(handle);
  std::size_t done = 0;
  while (done < data.size()) {
    // pwrite may write less than asked, so the loop goes on from offset plus done. EINTR retries;
    // other errors throw naming the folder.
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write", folder_);
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t StagingArea::read(StagingHandle handle, std::uint64_t offset, std::span<char> into) {
  const int fd = fdOf(handle);
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read", folder_);
    // A zero read means end of file, so the result can be shorter than into.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void StagingArea::truncate(StagingHandle handle, std::uint64_t size) {
  // ftruncate shrinks or extends the file to size.
  if (::ftruncate(fdOf(handle), static_cast<off_t>(size)) != 0) fail("truncate", folder_);
}

void StagingArea::sync(StagingHandle handle) {
  if (::fsync(fdOf(handle)) != 0) fail("fsync", folder_);
  syncNames();  // a new staging file's name and its journal row must survive too
}

void StagingArea::syncNames() const {
  // The folder first, then the journal through the replica.
  syncFolder();
  replica_->makeDurable();
}

void StagingArea::syncFolder() const {
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open", folder_);
  // The descriptor is closed before the result is checked, so it is closed on both paths.
  const int result = ::fsync(fd);
  ::close(fd);
  if (result != 0) fail("fsync", folder_);
}

std::optional<Inode> StagingArea::release(StagingHandle handle) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  if (it == open_.end()) throw StagingError::unknownHandle(handle);
  const Inode inode = it->second.inode;
  ::close(it->second.fd);
  open_.erase(it);
  // Any other handle on the same inode makes this not the last release, so the result is nullopt.
  for (const auto& [h, file] : open_) {
    if (file.inode == inode) return std::nullopt;
  }
  return inode;
}

std::size_t StagingArea::openHandles(Inode inode) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Each match adds the bool, that is 1.
  for (const auto& [h, file] : open_) n += file.inode == inode;
  return n;
}

std::optional<std::uint64_t> StagingArea::stagedSize(Inode inode) const {
  const auto latest = replica_->stagedWrite(inode);
  if (!latest) return std::nullopt;
  struct stat st {};
  // A stat failure gives nullopt, the same as having no row.
  if (::stat(fileOf(*latest).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

void StagingArea::discard(const StagedWrite& write) {
  // The row goes first, then the file. Removal errors are ignored, so a missing file does not
  // throw.
  replica_->removeStagedWrite(write.row);
  std::error_code ignored;
  std::filesystem::remove(fileOf(write), ignored);
}

}  // namespace orvane::fileprovider::host
