#pragma once

// One quivel's change feed: every change in order, read from a cursor a page at a time.
// A cursor names a position in the feed and the feed's epoch; expiring the cursors starts a new
// epoch, so every cursor handed out before reads as gone while the events stay.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JSON.h"

namespace orvane::testing {

struct FeedEvent {
  std::string id;
  std::string entity;  // "workspace", "folder", "file"
  std::string entityId;
  std::string event;  // "created", "updated", "deleted"
  std::optional<json::Value> payload;  // the entity's REST record; absent for "deleted"
  std::string createdAt;
};

struct FeedPage {
  std::vector<FeedEvent> events;
  std::string nextCursor;
  bool hasMore = false;
};

class ChangeFeed {
 public:
  void append(FeedEvent event);

  // The cursor after the last event.
  std::string endCursor() const;

  // Up to limit events after cursor; nullopt when the cursor is malformed, unknown or expired.
  std::optional<FeedPage> read(std::string_view cursor, std::size_t limit) const;

  // Every cursor handed out so far reads as gone from now on.
  void expireAllCursors();

 private:
  std::string cursorAt(std::size_t position) const;
  std::optional<std::size_t> positionOf(std::string_view cursor) const;

  std::vector<FeedEvent> events_;
  std::uint64_t epoch_ = 1;
};

}  // namespace orvane::testing
