/*
 * Serves a fixed tree that is built once in the constructor and never changed, so no method takes
 * a lock. The root is inode 1, the folder inode 2, and the files start at inode 3. lookup resolves
 * names through byName_, getattr maps inodes by arithmetic, and readdirplus packs entries with
 * attributes into the kernel's buffer.
 */
#include "MemoryListingFileSystem.h"

#include <unistd.h>

#include <cerrno>

#include "FuseEntryReply.h"

namespace orvane::bench {
namespace {

struct stat attributesOf(fuse_ino_t inode, bool folder) {
  struct stat st {};
  st.st_ino = inode;
  st.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  st.st_nlink = folder ? 2 : 1;
  st.st_uid = ::getuid();
  st.st_gid = ::getgid();
  st.st_blksize = 4096;
  return st;
}

}  // namespace

MemoryListingFileSystem::MemoryListingFileSystem(std::string folderName, std::vector<std::string> fileNames) {
  root_.attributes = attributesOf(FUSE_ROOT_ID, true);
  folder_.name = std::move(folderName);
  folder_.attributes = attributesOf(folderInode, true);
  files_.reserve(fileNames.size());
  for (auto& name : fileNames) {
    // The index is recorded before push_back, so it matches the file's slot and inode index + 3.
    // If a name repeats, emplace keeps the first mapping and lookup never reaches the later file.
    byName_.emplace(name, files_.size());
    files_.push_back(Node{std::move(name), attributesOf(files_.size() + 3, false)});
  }
}

void MemoryListingFileSystem::refuse(fuse_req_t req) { fuse_reply_err(req, ENOSYS); }

// Clearing FUSE_CAP_READDIRPLUS_AUTO keeps the kernel from switching to plain listings, so
// listings keep arriving through readdirplus.
void MemoryListingFileSystem::init(fuse_conn_info* conn) { conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO; }

void MemoryListingFileSystem::replyEntry(fuse_req_t req, const Node& node) const {
  const fuse_entry_param entry = entryFor(node.attributes);
  fuse_reply_entry(req, &entry);
}

void MemoryListingFileSystem::lookup(fuse_req_t req, fuse_ino_t parent, std::string name) {
  if (parent == FUSE_ROOT_ID && name == folder_.name) return replyEntry(req, folder_);
  if (parent == folderInode) {
    if (auto found = byName_.find(name); found != byName_.end()) return replyEntry(req, files_[found->second]);
  }
  fuse_reply_err(req, ENOENT);
}

void MemoryListingFileSystem::getattr(fuse_req_t req, fuse_ino_t ino) {
  if (ino == FUSE_ROOT_ID) return (void)fuse_reply_attr(req, &root_.attributes, keptSeconds);
  if (ino == folderInode) return (void)fuse_reply_attr(req, &folder_.attributes, keptSeconds);
  // Testing ino >= 3 first keeps ino - 3 from wrapping around for inode 0.
  if (ino >= 3 && ino - 3 < files_.size()) return (void)fuse_reply_attr(req, &files_[ino - 3].attributes, keptSeconds);
  fuse_reply_err(req, ENOENT);
}

void MemoryListingFileSystem::opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) {
  if (ino != FUSE_ROOT_ID && ino != folderInode) return (void)fuse_reply_err(req, ENOTDIR);
  fi.cache_readdir = 1;
  fi.keep_cache = 1;
  fuse_reply_open(req, &fi);
}

void MemoryListingFileSystem::readdirplus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset,
                                          std::uint64_t) {
  std::string buffer(size, '\0');
  std::size_t used = 0;
  const bool inFolder = ino == folderInode;
  // The count is two dot entries plus every file in the folder, or the single folder at the root:
  // a folder of 5 files lists 7 entries.
  const std::size_t count = 2 + (inFolder ? files_.size() : 1);
  // Each entry carries offset next + 1, so a later call passing that offset resumes at the first
  // entry not yet sent.
  for (auto next = static_cast<std::size_t>(offset); next < count; ++next) {
    fuse_entry_param entry{};
    const char* name = nullptr;
    if (next < 2) {
      name = next == 0 ? "." : "..";
      // Dot entries get fresh attributes and no timeouts, and ".." always names the root.
      entry.attr = attributesOf(next == 0 ? ino : FUSE_ROOT_ID, true);
    } else {
      const Node& node = inFolder ? files_[next - 2] : folder_;
      name = node.name.c_str();
      entry.attr = node.attributes;
      entry.attr_timeout = entry.entry_timeout = keptSeconds;
    }
    entry.ino = entry.attr.st_ino;
    const std::size_t need =
        fuse_add_direntry_plus(req, buffer.data() + used, size - used, name, &entry, static_cast<off_t>(next + 1));
    // fuse_add_direntry_plus reports the size it needs even when the entry does not fit, and that
    // entry is left for the next call.
    if (need > size - used) break;
    used += need;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void MemoryListingFileSystem::releasedir(fuse_req_t req, fuse_ino_t, std::uint64_t) { fuse_reply_err(req, 0); }

}  // namespace orvane::bench
