#pragma once

// The records of the service's change feed: the current cursor, a page of events, one event.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kit/client/JSONValue.h"
#include "kit/client/ServiceRecords.h"
#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

struct SyncCursorDTO {
  std::string cursor;

  static constexpr auto fields() { return std::make_tuple(record::field("cursor", &SyncCursorDTO::cursor)); }
  friend bool operator==(const SyncCursorDTO& a, const SyncCursorDTO& b) { return record::equal(a, b); }
};

struct SyncFeedEventDTO {
  std::string id;
  std::string entity;
  std::string entityId;
  std::string event;
  std::optional<JSONValue> payload;  // a JSON null counts as absent
  std::string createdAt;

  static constexpr auto fields() {
    using E = SyncFeedEventDTO;
    return std::make_tuple(record::field("id", &E::id), record::field("entity", &E::entity),
                           record::field("entityId", &E::entityId), record::field("event", &E::event),
                           record::field("payload", &E::payload), record::field("createdAt", &E::createdAt));
  }
  friend bool operator==(const SyncFeedEventDTO& a, const SyncFeedEventDTO& b) { return record::equal(a, b); }

  // The payload re-decoded as a record; absent when there is no payload or it does not decode.
  std::optional<FileDTO> asFile() const;
  std::optional<FolderDTO> asFolder() const;
  std::optional<WorkspaceDTO> asWorkspace() const;
};

struct SyncChangesDTO {
  std::vector<SyncFeedEventDTO> events;
  std::string nextCursor;
  bool hasMore = false;

  static constexpr auto fields() {
    return std::make_tuple(record::field("events", &SyncChangesDTO::events),
                           record::field("nextCursor", &SyncChangesDTO::nextCursor),
                           record::field("hasMore", &SyncChangesDTO::hasMore));
  }
  friend bool operator==(const SyncChangesDTO& a, const SyncChangesDTO& b) { return record::equal(a, b); }
};

}  // namespace orvane
