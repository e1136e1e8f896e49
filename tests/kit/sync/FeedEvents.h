/*
 * Builds change-feed events for tests, with JSON payloads shaped like the service's snake_case
 * records for workspaces, folders and files, plus deletions that carry no payload. Each typed
 * helper fills an object with fixed defaults: domain "q1", creator "u1" and one creation time. It
 * then hands that object to feedEvent, which decodes it into the DTO's payload type and derives
 * the event id from the entity id and event name.
 */
#pragma once

// Change-feed events for tests, with payloads in the service's record form.

#include <optional>
#include <string>

#include "kit/client/ChangeFeedRecords.h"
#include "platform/json/JSON.h"

namespace orvane::test {

inline SyncFeedEventDTO feedEvent(std::string entity, std::string entityId, std::string event,
                                  std::optional<json::Value> payload) {
  SyncFeedEventDTO e;
  // The id is deterministic: feedEvent("file", "f1", "updated", ...) gets "ev-f1-updated", so
  // repeated events for one entity and event share an id.
  e.id = "ev-" + entityId + "-" + event;
  e.entity = std::move(entity);
  e.entityId = std::move(entityId);
  e.event = std::move(event);
  // Without a payload the DTO's payload stays unset, which is the form deletedEvent produces.
  if (payload) e.payload = json::decode<JSONValue>(*payload);
  e.createdAt = "2026-01-01T00:00:00.000Z";
  return e;
}

inline SyncFeedEventDTO workspaceEvent(const std::string& id, const std::string& updatedAt, std::string name = "W") {
  return feedEvent("workspace", id, "updated",
                   json::Value{{"id", id}, {"name", name}, {"description", ""}, {"quivel_id", "q1"}, {"order", 0},
                               {"pinned", false}, {"show_files", true}, {"show_boards", true},
                               {"created_by_id", "u1"}, {"created_at", "2026-01-01T00:00:00.000Z"},
                               {"updated_at", updatedAt}});
}

inline SyncFeedEventDTO folderEvent(const std::string& id, const std::string& workspace,
                                    std::optional<std::string> parent, const std::string& updatedAt,
                                    std::string name = "F") {
  json::Value v{{"id", id},       {"name", name},   {"quivel_id", "q1"}, {"workspace_id", workspace},
                {"order", 0},     {"created_by_id", "u1"}, {"created_at", "2026-01-01T00:00:00.000Z"},
                {"updated_at", updatedAt}};
  // parent_id is written only when given, so a top-level folder's payload lacks the key instead of
  // holding null.
  if (parent) v["parent_id"] = *parent;
  return feedEvent("folder", id, "updated", v);
}

inline SyncFeedEventDTO fileEvent(const std::string& id, const std::string& workspace,
                                  std::optional<std::string> folder, const std::string& updatedAt,
                                  std::optional<std::string> activeVersion = std::nullopt) {
  json::Value v{{"id", id},          {"file_type", "regular"}, {"name", id},       {"extension", "txt"},
                {"mime", "text/plain"}, {"size", 3},           {"status", "ready"}, {"quivel_id", "q1"},
                {"workspace_id", workspace}, {"created_at", "2026-01-01T00:00:00.000Z"}, {"updated_at", updatedAt}};
  // Like parent_id, folder_id and active_version_id appear only when given.
  if (folder) v["folder_id"] = *folder;
  if (activeVersion) v["active_version_id"] = *activeVersion;
  return feedEvent("file", id, "updated", v);
}

inline SyncFeedEventDTO deletedEvent(const std::string& entity, const std::string& id) {
  return feedEvent(entity, id, "deleted", std::nullopt);
}

}  // namespace orvane::test
