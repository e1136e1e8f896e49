/*
 * Pulls one quivel's change feed starting from the cursor stored for its domain and hands each
 * page's events to the apply callback. The stored cursor moves forward only after a page applied
 * with no failed events. pull owns the running summary that pullPages fills, so a throw after
 * something was merged can be wrapped together with what was applied. fetchPage turns an HTTP 410
 * answer into cursorExpired.
 */
#include "kit/sync/ChangeFeedClient.h"

#include "kit/sync/FeedIngestor.h"
#include "platform/concurrency/Cancellation.h"

namespace orvane {

const char* ChangeFeedError::what() const noexcept {
  return kind == Kind::cursorExpired ? "the service no longer accepts the stored cursor" : "the quivel has no cursor";
}

PartialPullError::PartialPullError(std::exception_ptr c, IngestSummary a) : cause(std::move(c)), applied(std::move(a)) {}

// The default apply lambda copies the database pointer and the domain, so it keeps the database
// alive and builds a fresh FeedIngestor for every page.
ChangeFeedClient::ChangeFeedClient(std::shared_ptr<const APIClient> apiClient,
                                   std::shared_ptr<const SyncDatabase> database, std::string domain,
                                   std::string quivelId)
    : ChangeFeedClient(apiClient, database, domain, quivelId,
                       [database, domain](const std::vector<SyncFeedEventDTO>& events) {
                         return FeedIngestor(*database, domain).apply(events);
                       }) {}

ChangeFeedClient::ChangeFeedClient(std::shared_ptr<const APIClient> apiClient,
                                   std::shared_ptr<const SyncDatabase> database, std::string domain,
                                   std::string quivelId, Apply apply)
    : apiClient_(std::move(apiClient)),
      database_(std::move(database)),
      domain_(std::move(domain)),
      quivelId_(std::move(quivelId)),
      apply_(std::move(apply)) {}

IngestSummary ChangeFeedClient::pull(std::stop_token stop) const {
  const std::optional<std::string> stored = database_->cursor(domain_);
  if (!stored) throw ChangeFeedError(ChangeFeedError::Kind::noCursor);
  IngestSummary summary;
  try {
    pullPages(*stored, stop, summary);
  } catch (...) {
    // An empty summary means nothing was merged yet, so the original exception goes out unchanged.
    if (summary.isEmpty()) throw;
    throw PartialPullError(std::current_exception(), summary);
  }
  return summary;
}

void ChangeFeedClient::pullPages(const std::string& startCursor, std::stop_token stop, IngestSummary& summary) const {
  std::string cursor = startCursor;
  for (;;) {
    // Checked before every fetch, so cancellation lands between pages and never inside one.
    throwIfCancelled(stop);
    const SyncChangesDTO page = fetchPage(cursor, stop);
    const IngestSummary applied = apply_(page.events);
    summary.merge(applied);
    // A page with failed events is fetched again by the next pull.
    if (applied.failedCount > 0) return;
    // Stored page by page, so after a later failure the next pull resumes after the last clean
    // page, not from startCursor.
    database_->setCursor(domain_, page.nextCursor);
    if (!page.hasMore) return;
    cursor = page.nextCursor;
  }
}

SyncChangesDTO ChangeFeedClient::fetchPage(const std::string& cursor, std::stop_token stop) const {
  try {
    auto envelope = apiClient_->get<SyncChangesDTO>(
        "sync/changes", quivelId_, {{"cursor", cursor}, {"limit", std::to_string(pageLimit_)}}, {}, stop);
    if (!envelope.data) throw OrvaneAPIRequestError::invalidResponse();
    return std::move(*envelope.data);
  } catch (const OrvaneAPIRequestError& e) {
    // Only an API error with a payload whose status is 410 means the cursor was rejected; every
    // other request error is rethrown unchanged.
    if (e.kind == OrvaneAPIRequestError::Kind::api && e.payload && e.payload->statusCode == 410) {
      throw ChangeFeedError(ChangeFeedError::Kind::cursorExpired);
    }
    throw;
  }
}

}  // namespace orvane
