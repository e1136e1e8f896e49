#pragma once

// Puts the late folder twins (kit/writeback/LateFolderTwins.h) that listings come upon into the
// service's trash while they are still empty. Each twin is taken up once per process, or again
// after a failed try; the work runs on a task of its own, so a listing never waits on the service.
// Shared by the enumerators of one extension instance; thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kit/sync/SyncItem.h"
#include "kit/writeback/WriteBackService.h"

namespace orvane::extension {

class LateTwinSweep : public std::enable_shared_from_this<LateTwinSweep> {
 public:
  // writeBack makes a write-back service for one sweep; trashed is called after a sweep that
  // trashed something, so the system lists the domain again.
  LateTwinSweep(std::function<WriteBackService()> writeBack, std::function<void()> trashed);

  void take(const std::vector<SyncItem>& twins);

 private:
  void sweep(const std::vector<SyncItem>& twins);

  const std::function<WriteBackService()> writeBack_;
  const std::function<void()> trashed_;

  std::mutex mutex_;  // guards the field below
  std::set<std::string> takenUp_;
};

}  // namespace orvane::extension
