#pragma once

// The floor of a FUSE listing: a file system of one folder of empty files held in memory, served by
// the same session code as the mount (its workers, the kernel timeouts of 10 s, listings with
// attributes and kept by the kernel). Whatever `ls -l` costs here is the kernel's and the session's
// share; the mount's own work is what it costs beyond that. Every other request is refused.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fileprovider/host/fuse/FuseFileSystem.h"

namespace orvane::bench {

class MemoryListingFileSystem : public fileprovider::host::FuseFileSystem {
 public:
  // The root holds the folder folderName; the folder holds the files, each empty.
  MemoryListingFileSystem(std::string folderName, std::vector<std::string> fileNames);

  void init(fuse_conn_info* conn) override;
  void lookup(fuse_req_t req, fuse_ino_t parent, std::string name) override;
  void forget(fuse_ino_t, std::uint64_t) override {}
  void getattr(fuse_req_t req, fuse_ino_t ino) override;
  void setattr(fuse_req_t req, fuse_ino_t, struct stat, int, std::optional<std::uint64_t>) override { refuse(req); }
  void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) override;
  void readdirplus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, std::uint64_t fh) override;
  void releasedir(fuse_req_t req, fuse_ino_t, std::uint64_t) override;
  void mkdir(fuse_req_t req, fuse_ino_t, std::string, mode_t) override { refuse(req); }
  void unlink(fuse_req_t req, fuse_ino_t, std::string) override { refuse(req); }
  void rmdir(fuse_req_t req, fuse_ino_t, std::string) override { refuse(req); }
  void rename(fuse_req_t req, fuse_ino_t, std::string, fuse_ino_t, std::string, unsigned int) override { refuse(req); }
  void refuseSpecialFile(fuse_req_t req) override { refuse(req); }
  void open(fuse_req_t req, fuse_ino_t, fuse_file_info) override { refuse(req); }
  void create(fuse_req_t req, fuse_ino_t, std::string, mode_t, fuse_file_info) override { refuse(req); }
  void read(fuse_req_t req, fuse_ino_t, std::size_t, off_t, std::uint64_t) override { refuse(req); }
  void write(fuse_req_t req, fuse_ino_t, const char*, std::size_t, off_t, std::uint64_t) override { refuse(req); }
  void flush(fuse_req_t req, fuse_ino_t, std::uint64_t) override { refuse(req); }
  void fsync(fuse_req_t req, fuse_ino_t, bool, std::uint64_t) override { refuse(req); }
  void release(fuse_req_t req, fuse_ino_t, std::uint64_t) override { refuse(req); }
  void statfs(fuse_req_t req, fuse_ino_t) override { refuse(req); }
  void getxattr(fuse_req_t req, fuse_ino_t, std::string, std::size_t) override { refuse(req); }
  void listxattr(fuse_req_t req, fuse_ino_t, std::size_t) override { refuse(req); }

 private:
  static constexpr fuse_ino_t folderInode = 2;
  struct Node {
    std::string name;
    struct stat attributes {};
  };
  static void refuse(fuse_req_t req);
  void replyEntry(fuse_req_t req, const Node& node) const;

  Node root_, folder_;
  std::vector<Node> files_;  // inode = index + 3
  std::unordered_map<std::string, std::size_t> byName_;
};

}  // namespace orvane::bench
