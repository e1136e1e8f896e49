#include "kit/sync/BootstrapService.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/client/ChangeFeedRecords.h"
#include "platform/concurrency/Cancellation.h"
#include "kit/sync/SyncItemMapper.h"

namespace orvane {
namespace {

template <class T>
std::vector<T> records(ListEnvelope<std::vector<T>>&& envelope) {
  return envelope.data ? std::move(*envelope.data) : std::vector<T>{};
}

// The listing total, rounded half away from zero; a total no integer can hold is a bad answer.
std::int64_t roundedTotal(double total) {
  const double rounded = std::round(total);
  if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) throw OrvaneAPIRequestError::invalidResponse();
  return static_cast<std::int64_t>(rounded);
}

template <class Record>
std::vector<SyncItem> syncItems(std::vector<Record>&& list, const std::string& domain) {
  std::vector<SyncItem> items;
  items.reserve(list.size());
  for (auto& r : list) items.push_back(SyncItemMapper::item(std::move(r), domain));
  return items;
}

// A files answer's records decoded and mapped one at a time, so a page of records is never held
// beside the page of items it becomes. Decoding is that of a list of file records; the items
// are left without a domain for the walk to set.
struct FileItems {
  std::vector<SyncItem> items;

  static FileItems decodeJSON(const json::Value& v, const json::CodingPath& path) {
    if (!v.is_array()) json::throwTypeMismatch(v, path, "an array");
    FileItems out;
    out.items.reserve(v.size());
    std::size_t i = 0;
    for (const auto& element : v) {
      if (element.is_null()) {
        throw json::DecodingError(json::DecodingError::Kind::valueNotFound, path.element(i).render(),
                                  "null for a required value");
      }
      out.items.push_back(SyncItemMapper::item(json::decode<FileDTO>(element, path.element(i)), {}));
      ++i;
    }
    return out;
  }
};

std::vector<SyncItem> syncItems(ListEnvelope<FileItems>&& envelope, const std::string& domain) {
  if (!envelope.data) return {};
  std::vector<SyncItem> items = std::move(envelope.data->items);
  for (SyncItem& item : items) item.domainId = domain;
  return items;
}

QueryItems containerQuery(const std::string& workspaceId) {
  return {{"workspaceId", workspaceId}, {"propagate", "true"}, {"trashed", "false"}};
}

}  // namespace

// Writes the walks' pages on a thread of its own, so that fetching goes on while pages are
// written, and writes all the pages waiting at once in one transaction, each page still all or
// nothing. Pages of one walk are written in the order it hands them over. A commit costs a sync
// of the log, so the writer lets pages gather for a moment before it starts a transaction, and
// the queue holds enough pages that the walks do not stall while a commit or a checkpoint runs.
//
// A written page goes back to the walk that built it, which frees it on a later write: the
// allocator keeps freed memory per thread, so pages freed on the writer's thread would leave
// every walk taking fresh memory for each page and contending with the writer for its arena.
// A walk frees at most two pages per write, so that the memory is taken again by the pages it
// builds next instead of piling up free at the top of the heap, which the allocator then hands
// back to the system only to fault it in again.
//
// A listing that stops or fails commits nothing more: once the caller's stop is requested or the
// writer is abandoned, the pages still queued are dropped and a transaction under way is rolled
// back, since each page is checked inside it.
class BootstrapService::PageWriter {
 public:
  PageWriter(const SyncDatabase& database, std::stop_token stop)
      : database_(database), stop_(std::move(stop)), thread_([this] { run(); }) {}
  ~PageWriter() { close(); }
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // A new walk's number for write and endWalk.
  std::size_t startWalk() {
    std::lock_guard lock(mutex_);
    walks_.emplace_back();
    return walks_.size() - 1;
  }

  // Queues a page of the walk and frees some of its written pages; throws the writer's failure
  // once there is one.
  void write(std::size_t walk, std::vector<SyncItem> page) {
    std::vector<SyncItem> spent[kPagesFreedPerWrite];
    std::unique_lock lock(mutex_);
    spaceFree_.wait(lock, [&] { return queue_.size() < kMaxQueuedPages || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    queue_.push_back(Page{walk, std::move(page)});
    std::vector<std::vector<SyncItem>>& written = walks_[walk].written;
    for (auto& p : spent) {
      if (written.empty()) break;
      p = std::move(written.back());
      written.pop_back();
    }
    pageQueued_.notify_one();
    lock.unlock();
  }

  // The walk queues no more pages: frees those written; the writer frees the rest.
  void endWalk(std::size_t walk) {
    std::vector<std::vector<SyncItem>> written;
    std::lock_guard lock(mutex_);
    walks_[walk].ended = true;
    written.swap(walks_[walk].written);
  }

  // Writes every queued page, then throws the writer's failure if there was one, or
  // CancellationError when the listing was stopped before the last page was written.
  void finish() {
    close();
    if (failure_) std::rethrow_exception(failure_);
    throwIfCancelled(stop_);
  }

  // Drops the queued pages and writes no more.
  void abandon() {
    {
      std::lock_guard lock(mutex_);
      abandoned_ = true;
      queue_.clear();
    }
    close();
  }

 private:
  static constexpr std::size_t kMaxQueuedPages = 128;  // a bound on the pages held in memory
  static constexpr std::size_t kPagesPerCommit = 16;
  static constexpr std::chrono::milliseconds kGatherTime{20};  // the longest a page waits for others
  static constexpr std::size_t kPagesFreedPerWrite = 2;  // more than one, so that none pile up

  struct Page {
    std::size_t walk;
    std::vector<SyncItem> items;
  };
  // Thrown inside a transaction to roll it back.
  struct Dropped {};
  struct Walk {
    std::vector<std::vector<SyncItem>> written;  // for the walk to free
    bool ended = false;
  };

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    pageQueued_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    for (;;) {
      std::vector<Page> pages;
      {
        std::unique_lock lock(mutex_);
        pageQueued_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty() || abandoned_) return;
        pageQueued_.wait_for(lock, kGatherTime, [&] { return queue_.size() >= kPagesPerCommit || closed_; });
        pages.swap(queue_);
        spaceFree_.notify_all();
      }
      try {
        database_.batch([&] {
          for (const Page& page : pages) {
            if (isDropping()) throw Dropped{};
            database_.upsert(page.items);
          }
        });
      } catch (const Dropped&) {
        // The walks still running stop at their next page.
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::make_exception_ptr(CancellationError());
        queue_.clear();
        spaceFree_.notify_all();
        return;
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        spaceFree_.notify_all();
        return;
      }
      std::lock_guard lock(mutex_);
      for (Page& page : pages) {
        Walk& walk = walks_[page.walk];
        if (!walk.ended) walk.written.push_back(std::move(page.items));
      }
    }
  }

  bool isDropping() {
    std::lock_guard lock(mutex_);
    return abandoned_ || stop_.stop_requested();
  }

  const SyncDatabase& database_;
  const std::stop_token stop_;  // the listing's own
  std::mutex mutex_;  // guards the fields below
  std::condition_variable pageQueued_;
  std::condition_variable spaceFree_;
  std::vector<Page> queue_;
  std::vector<Walk> walks_;  // by walk number
  bool closed_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last, so that it starts after everything it uses
};

// One walk's way into the writer, for as long as the walk runs.
class BootstrapService::WalkPages {
 public:
  explicit WalkPages(PageWriter& writer) : writer_(writer), walk_(writer.startWalk()) {}
  ~WalkPages() { writer_.endWalk(walk_); }
  WalkPages(const WalkPages&) = delete;
  WalkPages& operator=(const WalkPages&) = delete;

  void write(std::vector<SyncItem> page) { writer_.write(walk_, std::move(page)); }

 private:
  PageWriter& writer_;
  const std::size_t walk_;
};

BootstrapService::BootstrapService(std::shared_ptr<const APIClient> apiClient,
                                   std::shared_ptr<const SyncDatabase> database)
    : apiClient_(std::move(apiClient)), database_(std::move(database)) {}

std::int64_t BootstrapService::bootstrap(const std::string& domain, const std::string& quivelId,
                                         std::stop_token stop) const {
  auto cursor = apiClient_->get<SyncCursorDTO>("sync/cursor", quivelId, {}, {}, stop);
  if (!cursor.data) throw OrvaneAPIRequestError::invalidResponse();

  const std::vector<WorkspaceDTO> workspaces = fetchWorkspaces(quivelId, stop);
  throwIfCancelled(stop);
  database_->upsert(syncItems(std::vector<WorkspaceDTO>(workspaces), domain));

  const std::int64_t written = static_cast<std::int64_t>(workspaces.size()) + walkAll(domain, quivelId, workspaces, stop);
  throwIfCancelled(stop);
  database_->setCursor(domain, cursor.data->cursor);
  return written;
}

std::vector<WorkspaceDTO> BootstrapService::fetchWorkspaces(const std::string& quivelId, std::stop_token stop) const {
  return records(apiClient_->getList<std::vector<WorkspaceDTO>>("workspaces", quivelId, {}, {}, stop));
}

std::vector<FolderDTO> BootstrapService::fetchFolders(const std::string& quivelId, const std::string& workspaceId,
                                                      std::stop_token stop) const {
  return records(
      apiClient_->getList<std::vector<FolderDTO>>("folders", quivelId, containerQuery(workspaceId), {}, stop));
}

std::int64_t BootstrapService::walkAll(const std::string& domain, const std::string& quivelId,
                                       const std::vector<WorkspaceDTO>& workspaces, std::stop_token stop) const {
  std::mutex mutex;
  std::condition_variable walkEnded;
  std::size_t nextWorkspace = 0;
  int running = 0;
  std::int64_t total = 0;
  std::exception_ptr failure;
  // One failed walk cancels the others; cancelling the caller cancels them all.
  std::stop_source walks;
  std::stop_callback cancelWalks(stop, [&walks] { walks.request_stop(); });
  // Declared before the walks, so that on every way out the walks end before the writer goes.
  PageWriter writer(*database_, stop);
  std::vector<std::jthread> threads;

  auto startNext = [&] {
    const std::string workspaceId = workspaces[nextWorkspace++].id;
    ++running;
    threads.emplace_back([&, workspaceId] {
      std::int64_t count = 0;
      std::exception_ptr error;
      try {
        count = walkWorkspace(domain, quivelId, workspaceId, writer, walks.get_token());
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex);
      --running;
      if (!error) {
        total += count;
      } else if (!failure) {
        failure = error;
        walks.request_stop();
      }
      walkEnded.notify_all();
    });
  };

  {
    std::unique_lock lock(mutex);
    for (;;) {
      while (!failure && nextWorkspace < workspaces.size() && running < maxConcurrentWorkspaceWalks) startNext();
      if (running == 0) break;
      walkEnded.wait(lock);
    }
  }
  threads.clear();
  if (failure) {
    writer.abandon();  // the listing is done again whole
    std::rethrow_exception(failure);
  }
  writer.finish();  // every page is written before the cursor can be stored
  return total;
}

std::int64_t BootstrapService::walkWorkspace(const std::string& domain, const std::string& quivelId,
                                             const std::string& workspaceId, PageWriter& writer,
                                             std::stop_token stop) const {
  WalkPages pages(writer);
  std::vector<FolderDTO> folders = fetchFolders(quivelId, workspaceId, stop);
  const auto count = static_cast<std::int64_t>(folders.size());
  pages.write(syncItems(std::move(folders), domain));
  return count + listFiles(domain, quivelId, workspaceId, pages, stop);
}

std::int64_t BootstrapService::listFiles(const std::string& domain, const std::string& quivelId,
                                         const std::string& workspaceId, WalkPages& pages,
                                         std::stop_token stop) const {
  std::int64_t rows = 0;
  for (std::int64_t page = 1;; ++page) {
    QueryItems query = containerQuery(workspaceId);
    query.push_back({"page", std::to_string(page)});
    query.push_back({"limit", std::to_string(filesPageLimit)});
    auto answer = apiClient_->getList<FileItems>("files", quivelId, std::move(query), {}, stop);
    const std::optional<ListMetadata> metadata = std::move(answer.metadata);
    const std::size_t count = answer.data ? answer.data->items.size() : 0;
    pages.write(syncItems(std::move(answer), domain));
    rows += static_cast<std::int64_t>(count);
    if (count == 0) return rows;
    if (!metadata || !metadata->total) throw OrvaneAPIRequestError::invalidResponse();
    if (rows >= roundedTotal(*metadata->total)) return rows;
  }
}

AccessibleContainerListing BootstrapService::listAccessibleContainerIds(const std::string& quivelId,
                                                                        std::stop_token stop) const {
  AccessibleContainerListing listing;
  const std::vector<WorkspaceDTO> workspaces = fetchWorkspaces(quivelId, stop);
  for (const auto& w : workspaces) listing.ids.insert(w.id);
  for (const auto& w : workspaces) {
    const std::vector<FolderDTO> folders = fetchFolders(quivelId, w.id, stop);
    if (folders.empty()) listing.emptyFolderWorkspaceIds.insert(w.id);
    for (const auto& f : folders) listing.ids.insert(f.id);
  }
  return listing;
}

}  // namespace orvane
