#pragma once

// The kernel's references to inodes: every entry the host hands out (lookup, readdirplus, create,
// mkdir) adds one, forget takes them away. An inode the kernel still references must keep
// answering, even after its item is gone from the replica. Thread-safe.

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/fileprovider/host/fuse/FuseApi.h"

namespace orvane::fileprovider::host {

class InodeLookups {
 public:
  void add(fuse_ino_t ino) {
    std::lock_guard lock(mutex_);
    ++counts_[ino];
  }
  // True when the kernel has now let go of the inode entirely.
  bool forget(fuse_ino_t ino, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(ino);
    if (found == counts_.end()) return true;
    if (found->second > count) {
      found->second -= count;
      return false;
    }
    counts_.erase(found);
    return true;
  }
  bool known(fuse_ino_t ino) const {
    std::lock_guard lock(mutex_);
    return ino == FUSE_ROOT_ID || counts_.contains(ino);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<fuse_ino_t, std::uint64_t> counts_;
};

}  // namespace orvane::fileprovider::host
