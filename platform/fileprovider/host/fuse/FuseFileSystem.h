#pragma once

// What a mounted file system does with each kernel request. The callback table (FuseCallbacks.cpp)
// copies the request's arguments and calls one method here; the method owns the request from then
// on and must end it with exactly one fuse_reply_* (or fuse_reply_none for forget), now or later
// from another thread. Methods run on FUSE worker threads, any number at once, and must never wait
// on the network; a method that replies later registers fuse_req_interrupt_func itself.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fileprovider/host/fuse/FuseApi.h"

namespace orvane::fileprovider::host {

class FuseFileSystem {
 public:
  virtual ~FuseFileSystem() = default;

  // The session is up; conn says what the kernel offers.
  virtual void init(fuse_conn_info* conn) = 0;

  virtual void lookup(fuse_req_t req, fuse_ino_t parent, std::string name) = 0;
  // The kernel dropped nlookup references to ino; the table replies.
  virtual void forget(fuse_ino_t ino, std::uint64_t nlookup) = 0;
  virtual void getattr(fuse_req_t req, fuse_ino_t ino) = 0;
  // toSet holds FUSE_SET_ATTR_* bits; fh is set when the kernel names an open file.
  virtual void setattr(fuse_req_t req, fuse_ino_t ino, struct stat attr, int toSet,
                       std::optional<std::uint64_t> fh) = 0;

  virtual void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) = 0;
  virtual void readdirplus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, std::uint64_t fh) = 0;
  virtual void releasedir(fuse_req_t req, fuse_ino_t ino, std::uint64_t fh) = 0;

  virtual void mkdir(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t mode) = 0;
  virtual void unlink(fuse_req_t req, fuse_ino_t parent, std::string name) = 0;
  virtual void rmdir(fuse_req_t req, fuse_ino_t parent, std::string name) = 0;
  virtual void rename(fuse_req_t req, fuse_ino_t parent, std::string name, fuse_ino_t newParent,
                      std::string newName, unsigned int flags) = 0;
  // Symbolic links, hard links and device nodes.
  virtual void refuseSpecialFile(fuse_req_t req) = 0;

  virtual void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) = 0;
  virtual void create(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t mode, fuse_file_info fi) = 0;
  virtual void read(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, std::uint64_t fh) = 0;
  virtual void write(fuse_req_t req, fuse_ino_t ino, const char* data, std::size_t size, off_t offset,
                     std::uint64_t fh) = 0;
  virtual void flush(fuse_req_t req, fuse_ino_t ino, std::uint64_t fh) = 0;
  virtual void fsync(fuse_req_t req, fuse_ino_t ino, bool dataOnly, std::uint64_t fh) = 0;
  // A file system whose folders need no flushing keeps this: the kernel then takes every later
  // folder fsync as done without asking.
  virtual void fsyncdir(fuse_req_t req, fuse_ino_t) { fuse_reply_err(req, ENOSYS); }
  virtual void release(fuse_req_t req, fuse_ino_t ino, std::uint64_t fh) = 0;

  virtual void statfs(fuse_req_t req, fuse_ino_t ino) = 0;
  virtual void getxattr(fuse_req_t req, fuse_ino_t ino, std::string name, std::size_t size) = 0;
  virtual void listxattr(fuse_req_t req, fuse_ino_t ino, std::size_t size) = 0;
};

// The callback table that routes every request of a session to fs (its userdata).
const fuse_lowlevel_ops& fuseCallbacks();

}  // namespace orvane::fileprovider::host
