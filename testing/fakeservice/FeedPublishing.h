#pragma once

// Appends the event of a change to its quivel's feed, shared by every kind of change.

#include <string>

#include "testing/fakeservice/Content.h"

namespace orvane::testing::publishing {

const char* entityName(EntityKind kind);

// The event of a change that left the record in place, with the record as its payload; dated at.
// Drops cached listings; no event for a record in a revoked subtree.
void publish(ContentState& state, QuivelContent& content, EntityKind kind, const std::string& id, const char* event,
             const std::string& at);

}  // namespace orvane::testing::publishing
