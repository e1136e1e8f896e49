#pragma once

// Brings one quivel's mirror up to date: from the stored cursor it fetches the change feed page
// by page, applies each page and stores the page's next cursor once the page applied without
// failures.

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/client/APIClient.h"
#include "kit/client/ChangeFeedRecords.h"
#include "kit/sync/IngestSummary.h"
#include "kit/sync/SyncDatabase.h"

namespace orvane {

class ChangeFeedError : public std::exception {
 public:
  enum class Kind { cursorExpired, noCursor };
  explicit ChangeFeedError(Kind k) : kind(k) {}
  const char* what() const noexcept override;
  friend bool operator==(const ChangeFeedError& a, const ChangeFeedError& b) { return a.kind == b.kind; }

  Kind kind;
};

// A pull that failed after it had applied and stored some pages. Later pulls start after the
// stored cursor, so the caller must still signal what those pages changed.
class PartialPullError : public std::exception {
 public:
  PartialPullError(std::exception_ptr cause, IngestSummary applied);
  const char* what() const noexcept override { return "the pull failed after applying some pages"; }

  std::exception_ptr cause;
  IngestSummary applied;
};

class ChangeFeedClient {
 public:
  using Apply = std::function<IngestSummary(const std::vector<SyncFeedEventDTO>&)>;
  static constexpr std::int64_t defaultPageLimit = 500;

  // Applies each page with the feed ingest of the same database and domain.
  ChangeFeedClient(std::shared_ptr<const APIClient> apiClient, std::shared_ptr<const SyncDatabase> database,
                   std::string domain, std::string quivelId);
  ChangeFeedClient(std::shared_ptr<const APIClient> apiClient, std::shared_ptr<const SyncDatabase> database,
                   std::string domain, std::string quivelId, Apply apply);

  // The summary of every page applied by this call. Throws ChangeFeedError, CancellationError,
  // the REST client's and the database's errors; a failure after stored pages comes as
  // PartialPullError.
  IngestSummary pull(std::stop_token stop = {}) const;

 private:
  // Adds each applied page to summary as it goes, so a failure still knows what was applied.
  void pullPages(const std::string& startCursor, std::stop_token stop, IngestSummary& summary) const;
  SyncChangesDTO fetchPage(const std::string& cursor, std::stop_token stop) const;

  std::shared_ptr<const APIClient> apiClient_;
  std::shared_ptr<const SyncDatabase> database_;
  std::string domain_;
  std::string quivelId_;
  Apply apply_;
  std::int64_t pageLimit_ = defaultPageLimit;
};

}  // namespace orvane
