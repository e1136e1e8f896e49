#pragma once

// One host per user: the running host holds an exclusive flock on FileProvider/host.lock for its
// lifetime. A second host fails at once with DomainControlError hostRunning and a text saying so;
// the lock goes with the process, so a crashed host never blocks the next.

#include <filesystem>
#include <memory>

#include "platform/coordination/FileLock.h"

namespace orvane::fileprovider::host {

class HostLock {
 public:
  // folder: the container's FileProvider folder, made when missing.
  explicit HostLock(const std::filesystem::path& folder);

 private:
  std::unique_ptr<coordination::FileLock> lock_;
};

}  // namespace orvane::fileprovider::host
