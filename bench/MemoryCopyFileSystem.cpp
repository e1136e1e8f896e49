/*
 * Records the folders and files created under the mount in an in-memory tree and keeps only their
 * sizes, discarding every written byte. Nodes live in a vector whose index is the inode minus one,
 * each with its stat and a name-to-inode map of children, and every method that touches the vector
 * holds mutex_. mkdir and create append nodes through add, while write and setattr change stored
 * attributes. Listings come back empty, and removals and renames are refused.
 */
#include "MemoryCopyFileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "FuseEntryReply.h"

namespace orvane::bench {

MemoryCopyFileSystem::MemoryCopyFileSystem() {
  std::lock_guard lock(mutex_);
  // The root is index 0, so its inode is FUSE_ROOT_ID, which is 1, keeping the index-plus-one
  // rule.
  nodes_.emplace_back();
  struct stat& root = nodes_.back().attributes;
  root.st_ino = FUSE_ROOT_ID;
  root.st_mode = S_IFDIR | 0755;
  root.st_nlink = 2;
  root.st_uid = ::getuid();
  root.st_gid = ::getgid();
}

void MemoryCopyFileSystem::refuse(fuse_req_t req) { fuse_reply_err(req, ENOSYS); }

fuse_ino_t MemoryCopyFileSystem::add(fuse_ino_t parent, const std::string& name, bool folder) {
  // The inode is taken before push_back, so it equals the node's future index plus one: with only
  // the root present, size is 1 and the node gets inode 2 at index 1.
  const fuse_ino_t inode = nodes_.size() + 1;
  Node node;
  node.attributes.st_ino = inode;
  node.attributes.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  node.attributes.st_nlink = folder ? 2 : 1;
  node.attributes.st_uid = ::getuid();
  node.attributes.st_gid = ::getgid();
  node.attributes.st_blksize = 4096;
  nodes_.push_back(std::move(node));
  // The parent is reached by index after push_back, because a reference taken earlier could dangle
  // once the vector grows.
  nodes_[parent - 1].children.emplace(name, inode);
  return inode;
}

void MemoryCopyFileSystem::replyEntry(fuse_req_t req, const Node& node) const {
  const fuse_entry_param entry = entryFor(node.attributes);
  fuse_reply_entry(req, &entry);
}

void MemoryCopyFileSystem::lookup(fuse_req_t req, fuse_ino_t parent, std::string name) {
  std::lock_guard lock(mutex_);
  // Inode 0 and inodes past the end fall outside the vector and get ENOENT.
  if (parent == 0 || parent > nodes_.size()) return (void)fuse_reply_err(req, ENOENT);
  const auto& children = nodes_[parent - 1].children;
  const auto found = children.find(name);
  if (found == children.end()) return (void)fuse_reply_err(req, ENOENT);
  replyEntry(req, nodes_[found->second - 1]);
}

void MemoryCopyFileSystem::getattr(fuse_req_t req, fuse_ino_t ino) {
  std::lock_guard lock(mutex_);
  if (ino == 0 || ino > nodes_.size()) return (void)fuse_reply_err(req, ENOENT);
  fuse_reply_attr(req, &nodes_[ino - 1].attributes, keptSeconds);
}

void MemoryCopyFileSystem::setattr(fuse_req_t req, fuse_ino_t ino, struct stat attr, int toSet,
                                   std::optional<std::uint64_t>) {
  std::lock_guard lock(mutex_);
  if (ino == 0 || ino > nodes_.size()) return (void)fuse_reply_err(req, ENOENT);
  struct stat& st = nodes_[ino - 1].attributes;
  if ((toSet & FUSE_SET_ATTR_SIZE) != 0) st.st_size = attr.st_size;
  // Only size and permission bits are applied, and the type bits under S_IFMT are kept. Any other
  // requested change is ignored, and the stored attributes are returned.
  if ((toSet & FUSE_SET_ATTR_MODE) != 0) st.st_mode = (st.st_mode & S_IFMT) | (attr.st_mode & 07777);
  fuse_reply_attr(req, &st, keptSeconds);
}

void MemoryCopyFileSystem::opendir(fuse_req_t req, fuse_ino_t, fuse_file_info fi) { fuse_reply_open(req, &fi); }

void MemoryCopyFileSystem::readdirplus(fuse_req_t req, fuse_ino_t, std::size_t, off_t, std::uint64_t) {
  fuse_reply_buf(req, nullptr, 0);  // a copy never lists what it writes into
}

void MemoryCopyFileSystem::mkdir(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t) {
  std::lock_guard lock(mutex_);
  if (parent == 0 || parent > nodes_.size()) return (void)fuse_reply_err(req, ENOENT);
  // Files and folders share one children map, so a name already taken by either kind gets EEXIST.
  if (nodes_[parent - 1].children.contains(name)) return (void)fuse_reply_err(req, EEXIST);
  replyEntry(req, nodes_[add(parent, name, true) - 1]);
}

void MemoryCopyFileSystem::open(fuse_req_t req, fuse_ino_t, fuse_file_info fi) { fuse_reply_open(req, &fi); }

void MemoryCopyFileSystem::create(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t, fuse_file_info fi) {
  std::lock_guard lock(mutex_);
  if (parent == 0 || parent > nodes_.size()) return (void)fuse_reply_err(req, ENOENT);
  if (nodes_[parent - 1].children.contains(name)) return (void)fuse_reply_err(req, EEXIST);
  const fuse_entry_param entry = entryFor(nodes_[add(parent, name, false) - 1].attributes);
  fuse_reply_create(req, &entry, &fi);
}

void MemoryCopyFileSystem::write(fuse_req_t req, fuse_ino_t ino, const char*, std::size_t size, off_t offset,
                                 std::uint64_t) {
  {
    std::lock_guard lock(mutex_);
    if (ino == 0 || ino > nodes_.size()) return (void)fuse_reply_err(req, ENOENT);
    struct stat& st = nodes_[ino - 1].attributes;
    // Size grows to the end of the furthest write and never shrinks: a 4096-byte write at offset
    // 8192 into an empty file records 12288.
    st.st_size = std::max<off_t>(st.st_size, offset + static_cast<off_t>(size));
  }
  fuse_reply_write(req, size);
}

}  // namespace orvane::bench
