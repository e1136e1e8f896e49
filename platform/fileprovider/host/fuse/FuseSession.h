#pragma once

// One FUSE mount: a session over a FuseFileSystem at a folder, served by a fixed pool of worker
// threads until the object is destroyed or unmount() is called. The kernel then sees the folder
// as it was before. The file system must outlive the session.
//
// The workers wait in epoll on the device and on a wake-up descriptor, never in a blocking read,
// so stopping them never depends on the kernel sending one more request. Each waits on the device
// exclusively, so a request wakes one worker rather than all of them.
//
// Mounting needs /dev/fuse and, unless running as root, fusermount3; both failures come back as
// FuseSessionError with the reason, so callers (and tests) can say which is missing.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileprovider/host/fuse/FuseFileSystem.h"

namespace orvane::fileprovider::host {

class FuseSessionError : public std::exception {
 public:
  enum class Kind {
    unavailable,  // no usable /dev/fuse or fusermount3 on this machine
    mountFailed,  // the kernel refused the mount (a busy or missing folder, permissions)
  };
  FuseSessionError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
};

class FuseSession {
 public:
  static constexpr int workerCount = 8;

  // fsName shows in /proc/mounts (the "source" column). Throws FuseSessionError.
  FuseSession(FuseFileSystem& fileSystem, std::filesystem::path mountPoint, const std::string& fsName);
  ~FuseSession();
  FuseSession(const FuseSession&) = delete;
  FuseSession& operator=(const FuseSession&) = delete;

  // For the kernel notifications (fuse_lowlevel_notify_*); null after unmount().
  fuse_session* session() const { return session_; }
  const std::filesystem::path& mountPoint() const { return mountPoint_; }

  // Detaches the mount. Lazy: a folder still in use is detached at once and served until its last
  // user leaves or grace runs out; then the workers stop, the connection ends and late users get
  // ENOTCONN. Idempotent.
  void unmount(std::chrono::milliseconds grace = std::chrono::seconds(5));

  // Why this machine cannot mount at all, or nothing when it can (/dev/fuse opens read-write and,
  // for a user other than root, fusermount3 is on the PATH).
  static std::optional<std::string> unavailableReason();

 private:
  // Serves requests, waiting on poller (an epoll set of the device and wakeFd_).
  void serve(int poller);

  std::filesystem::path mountPoint_;
  fuse_session* session_ = nullptr;
  int wakeFd_ = -1;  // an eventfd that stops every worker
  std::vector<int> pollers_;  // one epoll set per worker
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;  // workers still serving
  bool mounted_ = false;
};

// Lazily detaches whatever is mounted at path (a mount left by a crashed host). False when nothing
// was mounted there or it could not be detached.
bool detachStaleMount(const std::filesystem::path& path);

}  // namespace orvane::fileprovider::host
