// The change feed: the current cursor and the events after a cursor.

#include <algorithm>
#include <optional>

#include "kit/client/ChangeFeedRecords.h"
#include "testing/fakeservice/QueryParameters.h"
#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/Routes.h"

namespace orvane::testing {
namespace {

// Serves as both the fallback handed to query::positive and the cap on larger limits, so
// limit=10000 reads at most 500 events.
constexpr std::size_t maxChangesLimit = 500;

json::Value eventJSON(const FeedEvent& event) {
  json::Value out = json::Value::object();
  out["id"] = event.id;
  out["entity"] = event.entity;
  out["entityId"] = event.entityId;
  out["event"] = event.event;
  // The payload key is written only when the event has one.
  if (event.payload) out["payload"] = *event.payload;
  out["createdAt"] = event.createdAt;
  return out;
}

ServiceResponse currentCursor(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  // The cursor is read under the lock, and the JSON is built after the lock is released.
  auto cursor = model.withState(
      [&](ServiceState& state) { return content::requireQuivel(state.content, quivelId).feed.endCursor(); });
  json::Value body = json::Value::object();
  body["data"] = json::encode(SyncCursorDTO{std::move(cursor)});
  return jsonResponse(200, body);
}

ServiceResponse changesPage(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const std::string cursor = query::required(request, "cursor");
  const std::size_t limit = std::min(query::positive(request, "limit", maxChangesLimit), maxChangesLimit);
  auto page = model.withState([&](ServiceState& state) {
    return content::requireQuivel(state.content, quivelId).feed.read(cursor, limit);
  });
  // When read gives no page for this cursor, the answer is 410 "cursor expired" rather than an
  // empty page.
  if (!page) throw RouteError(410, "cursor expired");

  json::Value events = json::Value::array();
  for (const FeedEvent& event : page->events) events.push_back(eventJSON(event));
  json::Value data = json::Value::object();
  data["events"] = std::move(events);
  // The page's own nextCursor and hasMore are passed through. Together with limit, they are what
  // lets a client walk the feed page by page.
  data["nextCursor"] = page->nextCursor;
  data["hasMore"] = page->hasMore;
  json::Value body = json::Value::object();
  body["data"] = std::move(data);
  return jsonResponse(200, body);
}

}  // namespace

// Both routes are exact paths, and their handlers keep a reference to model.
void addSyncRoutes(Router& router, ServiceModel& model) {
  router.add("GET", "sync/cursor", [&model](const RecordedRequest& r) { return currentCursor(model, r); });
  router.add("GET", "sync/changes", [&model](const RecordedRequest& r) { return changesPage(model, r); });
}

}  // namespace orvane::testing
