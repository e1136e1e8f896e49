// The low-level callback table: each callback finds the file system in the session's userdata,
// copies its arguments and calls one method. No decisions here.

#include <cerrno>

#include "platform/fileprovider/host/fuse/FuseFileSystem.h"

namespace orvane::fileprovider::host {
namespace {

// Turns the session's userdata, the file system given to fuse_session_new, back into the object,
// so every request of one session reaches the same FuseFileSystem.
FuseFileSystem& fs(fuse_req_t req) { return *static_cast<FuseFileSystem*>(fuse_req_userdata(req)); }

// Lets setattr tell a request that names an open file (fi set, its fh passed on) from one that
// names none (null fi, nullopt).
std::optional<std::uint64_t> handle(const fuse_file_info* fi) {
  if (!fi) return std::nullopt;
  return fi->fh;
}

// The table is value-initialised, so every operation not set below stays null and libfuse answers
// it itself.
fuse_lowlevel_ops makeCallbacks() {
  fuse_lowlevel_ops ops{};
  // init has no request to take userdata from, so libfuse passes the userdata directly.
  ops.init = [](void* userdata, fuse_conn_info* conn) { static_cast<FuseFileSystem*>(userdata)->init(conn); };
  ops.lookup = [](fuse_req_t req, fuse_ino_t parent, const char* name) { fs(req).lookup(req, parent, name); };
  // The table gives forget its reply, because the kernel expects no answer; the method only drops
  // references.
  ops.forget = [](fuse_req_t req, fuse_ino_t ino, std::uint64_t nlookup) {
    fs(req).forget(ino, nlookup);
    fuse_reply_none(req);
  };
  // A batch of forgets becomes one forget call per inode, then a single empty reply for the whole
  // batch.
  ops.forget_multi = [](fuse_req_t req, std::size_t count, fuse_forget_data* forgets) {
    for (std::size_t i = 0; i < count; ++i) fs(req).forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
  };
  ops.getattr = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info*) { fs(req).getattr(req, ino); };
  // The attributes are copied into the method's own struct stat, so a method that replies later
  // from another thread holds no pointer into libfuse's request.
  ops.setattr = [](fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info* fi) {
    fs(req).setattr(req, ino, *attr, toSet, handle(fi));
  };
  // The method gets a copy of fi; a handle it chooses reaches the kernel only through its own
  // reply with that copy.
  ops.opendir = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { fs(req).opendir(req, ino, *fi); };
  // Only the handle set at opendir goes on; the rest of fi is dropped.
  ops.readdirplus = [](fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t off, fuse_file_info* fi) {
    fs(req).readdirplus(req, ino, size, off, fi->fh);
  };
  ops.releasedir = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { fs(req).releasedir(req, ino, fi->fh); };
  ops.mkdir = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    fs(req).mkdir(req, parent, name, mode);
  };
  ops.unlink = [](fuse_req_t req, fuse_ino_t parent, const char* name) { fs(req).unlink(req, parent, name); };
  ops.rmdir = [](fuse_req_t req, fuse_ino_t parent, const char* name) { fs(req).rmdir(req, parent, name); };
  ops.rename = [](fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
                  unsigned int flags) { fs(req).rename(req, parent, name, newParent, newName, flags); };
  // Symbolic links, hard links and device nodes all go to one refusal, dropping their arguments.
  ops.symlink = [](fuse_req_t req, const char*, fuse_ino_t, const char*) { fs(req).refuseSpecialFile(req); };
  ops.link = [](fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { fs(req).refuseSpecialFile(req); };
  ops.mknod = [](fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) { fs(req).refuseSpecialFile(req); };
  ops.open = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { fs(req).open(req, ino, *fi); };
  ops.create = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
    fs(req).create(req, parent, name, mode, *fi);
  };
  ops.read = [](fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t off, fuse_file_info* fi) {
    fs(req).read(req, ino, size, off, fi->fh);
  };
  ops.write = [](fuse_req_t req, fuse_ino_t ino, const char* buf, std::size_t size, off_t off, fuse_file_info* fi) {
    fs(req).write(req, ino, buf, size, off, fi->fh);
  };
  ops.flush = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { fs(req).flush(req, ino, fi->fh); };
  ops.fsync = [](fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info* fi) {
    fs(req).fsync(req, ino, datasync != 0, fi->fh);
  };
  // The datasync flag and the file info are dropped; the method decides from the inode alone.
  ops.fsyncdir = [](fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) { fs(req).fsyncdir(req, ino); };
  ops.release = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { fs(req).release(req, ino, fi->fh); };
  ops.statfs = [](fuse_req_t req, fuse_ino_t ino) { fs(req).statfs(req, ino); };
  ops.getxattr = [](fuse_req_t req, fuse_ino_t ino, const char* name, std::size_t size) {
    fs(req).getxattr(req, ino, name, size);
  };
  ops.listxattr = [](fuse_req_t req, fuse_ino_t ino, std::size_t size) { fs(req).listxattr(req, ino, size); };
  return ops;
}

}  // namespace

// Built once, on the first call, with thread-safe static initialisation; every session shares the
// one table.
const fuse_lowlevel_ops& fuseCallbacks() {
  static const fuse_lowlevel_ops ops = makeCallbacks();
  return ops;
}

}  // namespace orvane::fileprovider::host
