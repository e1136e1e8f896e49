/*
 * Queues thumbnail candidates by identifier and lets a fixed set of worker threads drain them in
 * batches, asking the extension for images and storing each one in both cache folders. prefetch
 * adds to order_ and slots_ under mutex_ and wakes the workers. take pops a batch and marks its
 * slots taken. fetch skips files whose thumbnails are current, calls fetchThumbnails and waits on
 * a shared Replies object. work then erases the batch's slots and signals idle_ once none remain,
 * which is what waitUntilIdle waits for.
 */
#include "platform/fileprovider/host/ThumbnailPrefetcher.h"

#include <algorithm>
#include <exception>

#include "platform/fileprovider/host/ThumbnailError.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {
namespace {

// One call's replies as they arrive; shared with the extension's callbacks, which may outlive
// the worker's wait.
struct Replies {
  std::mutex mutex;  // guards the fields below
  std::condition_variable_any arrived;
  std::vector<std::pair<ItemIdentifier, std::optional<Bytes>>> images;
  bool done = false;
  std::exception_ptr error;
};

}  // namespace

ThumbnailPrefetcher::ThumbnailPrefetcher(std::shared_ptr<Thumbnailing> extension,
                                         std::shared_ptr<const FreedesktopThumbnails> cache, Limits limits)
    : extension_(std::move(extension)), cache_(std::move(cache)), limits_([&] {
        // A zero is raised to one: zero workers would never take anything, and a zero batch size
        // would make take return an empty batch, which work reads as a stop.
        limits.requestsInFlight = std::max<std::size_t>(1, limits.requestsInFlight);
        limits.itemsPerRequest = std::max<std::size_t>(1, limits.itemsPerRequest);
        return limits;
      }()) {
  for (std::size_t i = 0; i < limits_.requestsInFlight; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

ThumbnailPrefetcher::~ThumbnailPrefetcher() {
  // Every worker is asked to stop before any is joined, so they wind down together rather than one
  // per join.
  for (auto& worker : workers_) worker.request_stop();
  for (auto& worker : workers_) worker.join();
}

std::size_t ThumbnailPrefetcher::prefetch(const std::vector<ThumbnailCandidate>& files) {
  std::size_t queued = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& file : files) {
      // A known file is never queued twice: while it waits its path and mtime are refreshed, once
      // taken the newer ones are dropped, and it is not counted.
      if (auto slot = slots_.find(file.identifier); slot != slots_.end()) {
        if (!slot->second.taken) slot->second.file = file;
        continue;
      }
      // The cap counts only waiting files. With a cap of 1024, 1024 waiting and 16 taken, further
      // files are refused.
      if (order_.size() >= limits_.queueCap) continue;
      slots_.emplace(file.identifier, Slot{file, false});
      order_.push_back(file.identifier);
      ++queued;
    }
  }
  if (queued > 0) wakeup_.notify_all();
  return queued;
}

bool ThumbnailPrefetcher::waitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Taken files stay in slots_ until their fetch returns, so idle means no file is waiting or
  // being fetched.
  return idle_.wait_for(lock, limit, [&] { return slots_.empty(); });
}

void ThumbnailPrefetcher::work(std::stop_token stop) {
  while (true) {
    auto files = take(stop);
    // Limits keep itemsPerRequest at one or more, so an empty batch only comes from take's wait
    // ending on a stop.
    if (files.empty()) return;
    fetch(files, stop);
    std::lock_guard lock(mutex_);
    for (const auto& file : files) slots_.erase(file.identifier);
    if (slots_.empty()) idle_.notify_all();
  }
}

std::vector<ThumbnailCandidate> ThumbnailPrefetcher::take(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  std::vector<ThumbnailCandidate> files;
  // This returns false when a stop is requested before anything is queued, and the empty batch is
  // returned.
  if (!wakeup_.wait(lock, stop, [&] { return !order_.empty(); })) return files;
  while (!order_.empty() && files.size() < limits_.itemsPerRequest) {
    Slot& slot = slots_.at(order_.front());
    order_.pop_front();
    slot.taken = true;
    files.push_back(slot.file);
  }
  return files;
}

void ThumbnailPrefetcher::fetch(const std::vector<ThumbnailCandidate>& files, std::stop_token stop) {
  struct Wanted {
    std::string uri;
    std::int64_t mtime;
  };
  std::map<ItemIdentifier, Wanted> wanted;
  std::vector<ItemIdentifier> identifiers;
  for (const auto& file : files) {
    try {
      std::string uri = FreedesktopThumbnails::fileURI(file.path);
      // A file is skipped only if both folders are current; if either is stale, both are stored
      // again.
      if (cache_->isCurrent(uri, file.mtime, ThumbnailFolder::normal) &&
          cache_->isCurrent(uri, file.mtime, ThumbnailFolder::large)) {
        continue;
      }
      wanted.emplace(file.identifier, Wanted{std::move(uri), file.mtime});
      identifiers.push_back(file.identifier);
    } catch (const ThumbnailError& e) {
      log_.error("orvane fileprovider: no thumbnail for " + file.identifier + ": " + e.what());
    }
  }
  if (identifiers.empty()) return;

  // The shared Replies keeps a late completion writing into a live object after fetch has returned
  // on timeout or stop.
  auto replies = std::make_shared<Replies>();
  ProgressPtr progress;
  try {
    double edge = FreedesktopThumbnails::edge(ThumbnailFolder::large);
    progress = extension_->fetchThumbnails(
        identifiers, ThumbnailSize{edge, edge},
        [replies](const ItemIdentifier& identifier, std::optional<Bytes> image, std::exception_ptr) {
          {
            std::lock_guard lock(replies->mutex);
            replies->images.emplace_back(identifier, std::move(image));
          }
          replies->arrived.notify_all();
        },
        [replies](std::exception_ptr error) {
          {
            std::lock_guard lock(replies->mutex);
            replies->done = true;
            replies->error = error;
          }
          replies->arrived.notify_all();
        });
  } catch (const std::exception& e) {
    log_.error(std::string("orvane fileprovider: fetchThumbnails refused: ") + e.what());
    return;
  }
  auto cancel = [&] {
    if (progress) progress->cancel();
  };

  // The deadline covers the whole call and is not reset per reply: with a 60 s limit, replies
  // arriving every 10 s for 70 s are given up at 60 s.
  auto deadline = std::chrono::steady_clock::now() + limits_.timeLimit;
  while (true) {
    std::vector<std::pair<ItemIdentifier, std::optional<Bytes>>> arrived;
    bool done = false;
    {
      std::unique_lock lock(replies->mutex);
      if (!replies->arrived.wait_until(lock, stop, deadline,
                                       [&] { return !replies->images.empty() || replies->done; })) {
        if (!stop.stop_requested()) log_.error("orvane fileprovider: fetchThumbnails gave no answer in time");
        // The lock is released first, so a callback that cancel may run can still take
        // replies->mutex.
        lock.unlock();
        cancel();
        return;
      }
      // Swapping moves the replies out, so storing runs without the lock while callbacks keep
      // appending.
      arrived.swap(replies->images);
      done = replies->done;
      if (done && replies->error) {
        log_.error("orvane fileprovider: fetchThumbnails failed: " + log::errorText(replies->error));
      }
    }
    for (auto& [identifier, image] : arrived) {
      auto want = wanted.find(identifier);
      // An empty image, an identifier not asked for, or a repeat (already erased below) is
      // skipped; after a stop the rest are dropped.
      if (!image || want == wanted.end() || stop.stop_requested()) continue;
      std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
      try {
        for (auto folder : {ThumbnailFolder::normal, ThumbnailFolder::large}) {
          cache_->store(want->second.uri, want->second.mtime, bytes, folder);
        }
      } catch (const std::exception& e) {
        log_.error("orvane fileprovider: thumbnail for " + identifier + " not stored: " + e.what());
      }
      // The entry is erased even when storing failed, so a later reply for the same identifier is
      // ignored.
      wanted.erase(want);
    }
    if (done) return;
  }
}

}  // namespace orvane::fileprovider::host
