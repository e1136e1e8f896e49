#pragma once

// The floor of a FUSE copy: a file system that takes folders and files into memory and keeps
// only their sizes, served by the same session code as the mount. A `cp -r` into it pays the
// kernel's and the session's share of every create, write and close; the mount's own work (its
// journal, its staging files) is what it costs beyond that.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fileprovider/host/fuse/FuseFileSystem.h"

namespace orvane::bench {

class MemoryCopyFileSystem : public fileprovider::host::FuseFileSystem {
 public:
  MemoryCopyFileSystem();

  void init(fuse_conn_info*) override {}
  void lookup(fuse_req_t req, fuse_ino_t parent, std::string name) override;
  void forget(fuse_ino_t, std::uint64_t) override {}
  void getattr(fuse_req_t req, fuse_ino_t ino) override;
  void setattr(fuse_req_t req, fuse_ino_t ino, struct stat attr, int toSet, std::optional<std::uint64_t>) override;
  void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) override;
  void readdirplus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, std::uint64_t fh) override;
  void releasedir(fuse_req_t req, fuse_ino_t, std::uint64_t) override { fuse_reply_err(req, 0); }
  void mkdir(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t) override;
  void unlink(fuse_req_t req, fuse_ino_t, std::string) override { refuse(req); }
  void rmdir(fuse_req_t req, fuse_ino_t, std::string) override { refuse(req); }
  void rename(fuse_req_t req, fuse_ino_t, std::string, fuse_ino_t, std::string, unsigned int) override { refuse(req); }
  void refuseSpecialFile(fuse_req_t req) override { refuse(req); }
  void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) override;
  void create(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t, fuse_file_info fi) override;
  void read(fuse_req_t req, fuse_ino_t, std::size_t, off_t, std::uint64_t) override { refuse(req); }
  void write(fuse_req_t req, fuse_ino_t ino, const char*, std::size_t size, off_t offset, std::uint64_t) override;
  void flush(fuse_req_t req, fuse_ino_t, std::uint64_t) override { refuse(req); }  // as the mount: no flushes
  void fsync(fuse_req_t req, fuse_ino_t, bool, std::uint64_t) override { fuse_reply_err(req, 0); }
  void release(fuse_req_t req, fuse_ino_t, std::uint64_t) override { fuse_reply_err(req, 0); }
  void statfs(fuse_req_t req, fuse_ino_t) override { refuse(req); }
  void getxattr(fuse_req_t req, fuse_ino_t, std::string, std::size_t) override { fuse_reply_err(req, ENODATA); }
  void listxattr(fuse_req_t req, fuse_ino_t, std::size_t) override { refuse(req); }

 private:
  struct Node {
    struct stat attributes {};
    std::map<std::string, fuse_ino_t> children;
  };
  static void refuse(fuse_req_t req);
  // Under mutex_.
  fuse_ino_t add(fuse_ino_t parent, const std::string& name, bool folder);
  void replyEntry(fuse_req_t req, const Node& node) const;

  std::mutex mutex_;
  std::vector<Node> nodes_;  // inode = index + 1
};

}  // namespace orvane::bench
