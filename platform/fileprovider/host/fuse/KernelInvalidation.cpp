/*
 * Queues kernel cache invalidations from any thread and sends them from one background thread,
 * merging repeats while they wait. run() takes the whole pending set under the lock, then sends
 * deletions, then name invalidations not already covered by a deletion, then inode invalidations,
 * each only for an inode the kernel still knows. flush() waits until everything queued before it
 * has been sent.
 */
#include "platform/fileprovider/host/fuse/KernelInvalidation.h"

namespace orvane::fileprovider::host {

// Each notification captures the raw session, so these functions must not be called after that
// session is destroyed.
KernelNotifications KernelNotifications::forSession(fuse_session* session) {
  // ENOENT (the kernel no longer has it) is the common, harmless answer; nothing to do on errors.
  return {
      .invalidateEntry =
          [session](fuse_ino_t parent, const std::string& name) {
            fuse_lowlevel_notify_inval_entry(session, parent, name.data(), name.size());
          },
      .deleteEntry =
          [session](fuse_ino_t parent, fuse_ino_t child, const std::string& name) {
            fuse_lowlevel_notify_delete(session, parent, child, name.data(), name.size());
          },
      .invalidateInode =
          [session](fuse_ino_t ino, bool withData) {
            // Offset 0 with length 0 drops every cached page; a negative offset only the attributes.
            fuse_lowlevel_notify_inval_inode(session, ino, withData ? 0 : -1, 0);
          },
  };
}

KernelInvalidation::KernelInvalidation(KernelNotifications notifications, std::function<bool(fuse_ino_t)> knows)
    : notifications_(std::move(notifications)), knows_(std::move(knows)), thread_([this] { run(); }) {}

// stopping_ is set under the lock so run cannot miss the wake-up; run returns only once queued_
// equals sent_, so pending notifications still go out before the join.
KernelInvalidation::~KernelInvalidation() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// queued_ counts calls, not distinct notifications, so flush targets every call made before it
// even when calls merged.
void KernelInvalidation::nameChanged(fuse_ino_t parent, const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    names_.emplace(parent, name);
    ++queued_;
  }
  changed_.notify_all();
}

void KernelInvalidation::deleted(fuse_ino_t parent, fuse_ino_t child, const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    deletions_[{parent, name}] = child;
    ++queued_;
  }
  changed_.notify_all();
}

void KernelInvalidation::attributesChanged(fuse_ino_t ino, bool contentChanged) {
  {
    std::lock_guard lock(mutex_);
    // Content wins over attributes alone: attributesChanged(5, true) then attributesChanged(5,
    // false) still drops inode 5's cached data.
    inodes_[ino] = inodes_[ino] || contentChanged;
    ++queued_;
  }
  changed_.notify_all();
}

void KernelInvalidation::flush() {
  std::unique_lock lock(mutex_);
  // Only calls made before this point are waited for: with queued_ at 7, flush returns once a
  // batch taken at 7 or later is sent.
  const std::uint64_t target = queued_;
  changed_.wait(lock, [&] { return sent_ >= target; });
}

void KernelInvalidation::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || queued_ > sent_; });
    if (queued_ == sent_ && stopping_) return;
    auto names = std::exchange(names_, {});
    auto deletions = std::exchange(deletions_, {});
    auto inodes = std::exchange(inodes_, {});
    const std::uint64_t batch = queued_;
    // The lock is released while notifying, so callers can keep queueing and the kernel calls
    // never hold up nameChanged or flush.
    lock.unlock();

    for (const auto& [key, child] : deletions) {
      if (knows_(key.first)) notifications_.deleteEntry(key.first, child, key.second);
    }
    for (const auto& [parent, name] : names) {
      if (!deletions.contains({parent, name}) && knows_(parent)) notifications_.invalidateEntry(parent, name);
    }
    for (const auto& [ino, withData] : inodes) {
      if (knows_(ino)) notifications_.invalidateInode(ino, withData);
    }

    lock.lock();
    // The batch count is recorded, not the current queued_, since calls made during sending are
    // not yet sent.
    sent_ = batch;
    changed_.notify_all();
  }
}

}  // namespace orvane::fileprovider::host
