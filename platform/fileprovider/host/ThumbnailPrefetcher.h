#pragma once

// Fills the file managers' thumbnail cache for the files of a listed folder, so they show previews
// without reading (and so downloading) the files. The caller hands over the folder's files; worker
// threads ask the extension's fetchThumbnails for them a few at a time and store each image in
// both the normal and the large folder, under the file's URI and mtime.
//
// Bounded: at most requestsInFlight calls at once (one worker thread each), itemsPerRequest
// identifiers per call, and queueCap files waiting; a file beyond the cap is dropped (the next
// listing offers it again). A file already waiting takes the newer path and mtime; one already
// being fetched is dropped. A file whose thumbnails exist in both folders with its URI and mtime
// is skipped without a call. A call whose completion does not come within timeLimit is given up.
// Failures (a relative path, an unreadable image, a full disk, the extension's error) are logged
// and cost only that file's thumbnail.
//
// prefetch never blocks on the extension or the disk; any thread. The destructor cancels the
// calls in flight, drops what waits and returns once the workers are done; a completion that
// comes later touches nothing of the prefetcher. The extension and cache are shared with the host.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/fileprovider/ReplicatedExtension.h"
#include "platform/fileprovider/host/FreedesktopThumbnails.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {

struct ThumbnailCandidate {
  ItemIdentifier identifier;
  std::filesystem::path path;  // absolute: where the file shows on the mount
  std::int64_t mtime = 0;      // seconds, as the mount shows the file
};

class ThumbnailPrefetcher {
 public:
  struct Limits {
    std::size_t requestsInFlight = 2;
    std::size_t itemsPerRequest = 8;
    std::size_t queueCap = 1024;
    std::chrono::milliseconds timeLimit = std::chrono::seconds(60);
  };

  ThumbnailPrefetcher(std::shared_ptr<Thumbnailing> extension, std::shared_ptr<const FreedesktopThumbnails> cache,
                      Limits limits);
  ~ThumbnailPrefetcher();
  ThumbnailPrefetcher(const ThumbnailPrefetcher&) = delete;
  ThumbnailPrefetcher& operator=(const ThumbnailPrefetcher&) = delete;

  // Queues the files; returns how many were queued (not dropped).
  std::size_t prefetch(const std::vector<ThumbnailCandidate>& files);

  // Blocks until nothing waits or is being fetched, or the limit has passed; true when idle.
  bool waitUntilIdle(std::chrono::milliseconds limit);

 private:
  struct Slot {
    ThumbnailCandidate file;
    bool taken = false;  // a worker is fetching it
  };

  void work(std::stop_token stop);
  std::vector<ThumbnailCandidate> take(std::stop_token stop);
  void fetch(const std::vector<ThumbnailCandidate>& files, std::stop_token stop);

  const std::shared_ptr<Thumbnailing> extension_;
  const std::shared_ptr<const FreedesktopThumbnails> cache_;
  const Limits limits_;
  const log::Logger log_{"app.orvane.desktop.fileprovider", "thumbnails"};

  std::mutex mutex_;  // guards the fields below
  std::condition_variable_any wakeup_;  // a file was queued
  std::condition_variable idle_;        // the last file was done
  std::deque<ItemIdentifier> order_;   // waiting files, oldest first
  std::map<ItemIdentifier, Slot> slots_;  // waiting and taken files

  // Last, so the threads end before the fields they use go.
  std::vector<std::jthread> workers_;
};

}  // namespace orvane::fileprovider::host
