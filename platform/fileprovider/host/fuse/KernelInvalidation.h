#pragma once

// Tells the kernel what changed in a mount behind its back (a rename, a new version, a deletion
// on the service), so that its cached names, attributes and pages go. The notifications run on
// a thread of their own: sent from inside a request handler they could deadlock, since the
// kernel may wait on that very request. Requests that pile up are merged per entry and sent in
// one go; only inodes the kernel knows (knows(ino)) are worth a notification.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/fileprovider/host/fuse/FuseApi.h"

namespace orvane::fileprovider::host {

// Where the notifications go; the production one calls fuse_lowlevel_notify_* on the session.
struct KernelNotifications {
  std::function<void(fuse_ino_t parent, const std::string& name)> invalidateEntry;
  std::function<void(fuse_ino_t parent, fuse_ino_t child, const std::string& name)> deleteEntry;
  // withData: the cached pages go too, not only the attributes.
  std::function<void(fuse_ino_t ino, bool withData)> invalidateInode;

  static KernelNotifications forSession(fuse_session* session);
};

class KernelInvalidation {
 public:
  KernelInvalidation(KernelNotifications notifications, std::function<bool(fuse_ino_t)> knows);
  // Sends what is queued, then stops.
  ~KernelInvalidation();
  KernelInvalidation(const KernelInvalidation&) = delete;
  KernelInvalidation& operator=(const KernelInvalidation&) = delete;

  // A name that is gone or now names something else.
  void nameChanged(fuse_ino_t parent, const std::string& name);
  // The entry was deleted; the kernel drops the name and, once unused, the inode.
  void deleted(fuse_ino_t parent, fuse_ino_t child, const std::string& name);
  // Attributes changed; contentChanged also drops the cached pages.
  void attributesChanged(fuse_ino_t ino, bool contentChanged);

  // Waits until everything queued before the call was sent.
  void flush();

 private:
  void run();

  const KernelNotifications notifications_;
  const std::function<bool(fuse_ino_t)> knows_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::pair<fuse_ino_t, std::string>> names_;
  std::map<std::pair<fuse_ino_t, std::string>, fuse_ino_t> deletions_;
  std::map<fuse_ino_t, bool> inodes_;  // ino -> with data
  std::uint64_t queued_ = 0;  // batches queued so far
  std::uint64_t sent_ = 0;    // batches sent so far
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvane::fileprovider::host
