/*
 * Appends one feed event per change. publish drops the quivel's cached file listings, skips
 * records hidden by a revoked subtree, and otherwise appends an event that carries the record's
 * current encoding as payload. Event ids come from the counter in ContentState.
 */
#include "testing/fakeservice/FeedPublishing.h"

#include "testing/fakeservice/Visibility.h"

namespace orvane::testing::publishing {
namespace {

json::Value payloadOf(const QuivelContent& content, EntityKind kind, const std::string& id) {
  switch (kind) {
    case EntityKind::workspace: return json::encode(content.workspaces.at(id));
    case EntityKind::folder: return json::encode(content.folders.at(id));
    case EntityKind::file: return json::encode(content.files.at(id));
  }
  return {};
}

}  // namespace

const char* entityName(EntityKind kind) {
  switch (kind) {
    case EntityKind::workspace: return "workspace";
    case EntityKind::folder: return "folder";
    case EntityKind::file: return "file";
  }
  return "";
}

void publish(ContentState& state, QuivelContent& content, EntityKind kind, const std::string& id, const char* event,
             const std::string& at) {
  // Cleared before the visibility check, so even a hidden change invalidates cached listings.
  content.fileListings.clear();
  if (visibility::isHidden(content, kind, id)) return;
  // The counter sits in ContentState, not in the quivel, so ids count up across the whole model:
  // the third event of all is "evt-3".
  content.feed.append(FeedEvent{"evt-" + std::to_string(++state.eventCount), entityName(kind), id, event,
                                payloadOf(content, kind, id), at});
}

}  // namespace orvane::testing::publishing
