#pragma once

// One FUSE mount: a session over a FuseFileSystem at a folder, served by libfuse's worker
// threads until the object is destroyed or unmount() is called. The kernel then sees the folder
// as it was before. The file system must outlive the session.
//
// Mounting needs /dev/fuse and, unless running as root, fusermount3; both failures come back as
// FuseSessionError with the reason, so callers (and tests) can say which is missing.

#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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
  // fsName shows in /proc/mounts (the "source" column). Throws FuseSessionError.
  FuseSession(FuseFileSystem& fileSystem, std::filesystem::path mountPoint, const std::string& fsName);
  ~FuseSession();
  FuseSession(const FuseSession&) = delete;
  FuseSession& operator=(const FuseSession&) = delete;

  // For the kernel notifications (fuse_lowlevel_notify_*); valid until unmount().
  fuse_session* session() const { return session_; }
  const std::filesystem::path& mountPoint() const { return mountPoint_; }

  // Detaches the mount and waits for the workers. Lazy: a folder still in use is detached at once
  // and served until its last user leaves or grace runs out; then the connection is aborted and
  // the late users get ENOTCONN. Idempotent.
  void unmount(std::chrono::milliseconds grace = std::chrono::seconds(5));

  // Why this machine cannot mount at all, or nothing when it can (/dev/fuse opens read-write and,
  // for a user other than root, fusermount3 is on the PATH).
  static std::optional<std::string> unavailableReason();

 private:
  std::filesystem::path mountPoint_;
  fuse_session* session_ = nullptr;
  dev_t device_ = 0;  // the mount's device, which names its connection in fusectl
  std::thread loop_;
  std::future<void> loopEnded_;
  bool mounted_ = false;
};

// Lazily detaches whatever is mounted at path (a mount left by a crashed host). False when nothing
// was mounted there or it could not be detached.
bool detachStaleMount(const std::filesystem::path& path);

}  // namespace orvane::fileprovider::host
