/*
 * Declares the row records of the mirror's bookkeeping tables in the same fields() form as the
 * service records, each pairing a column name with a member and comparing through record::equal.
 * Timestamps are held as strings, and every row type except DomainRow carries a domainId.
 */
#pragma once

// The rows of the mirror's bookkeeping tables. Field keys are the column names.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

// A domain's change-feed cursor with the time its bootstrap ran. BootstrapService::bootstrap calls
// setCursor only after every listed page has been written.
struct CursorRow {
  std::string domainId;
  std::string cursor;
  std::string bootstrappedAt;
  // A 64-bit counter, zero when constructed.
  std::int64_t contentGeneration = 0;

  static constexpr auto fields() {
    return std::make_tuple(record::field("domain_id", &CursorRow::domainId), record::field("cursor", &CursorRow::cursor),
                           record::field("bootstrapped_at", &CursorRow::bootstrappedAt),
                           record::field("content_generation", &CursorRow::contentGeneration));
  }
  friend bool operator==(const CursorRow& a, const CursorRow& b) { return record::equal(a, b); }
};

// Records that an entity in a domain was deleted, with the deletion time as text.
struct TombstoneRow {
  std::string domainId;
  std::string entityId;
  std::string deletedAt;

  static constexpr auto fields() {
    return std::make_tuple(record::field("domain_id", &TombstoneRow::domainId),
                           record::field("entity_id", &TombstoneRow::entityId),
                           record::field("deleted_at", &TombstoneRow::deletedAt));
  }
  friend bool operator==(const TombstoneRow& a, const TombstoneRow& b) { return record::equal(a, b); }
};

// An event stored with the id of the parent it is missing; the event itself is kept as its JSON
// text.
struct ParkedEventRow {
  std::string domainId;
  std::string entityId;
  std::string missingParentId;
  std::string eventJson;
  std::string parkedAt;

  static constexpr auto fields() {
    return std::make_tuple(record::field("domain_id", &ParkedEventRow::domainId),
                           record::field("entity_id", &ParkedEventRow::entityId),
                           record::field("missing_parent_id", &ParkedEventRow::missingParentId),
                           record::field("event_json", &ParkedEventRow::eventJson),
                           record::field("parked_at", &ParkedEventRow::parkedAt));
  }
  friend bool operator==(const ParkedEventRow& a, const ParkedEventRow& b) { return record::equal(a, b); }
};

struct DomainRow {
  std::string id;
  std::string username;
  std::string name;

  static constexpr auto fields() {
    return std::make_tuple(record::field("id", &DomainRow::id), record::field("username", &DomainRow::username),
                           record::field("name", &DomainRow::name));
  }
  friend bool operator==(const DomainRow& a, const DomainRow& b) { return record::equal(a, b); }
};

// activityRecordedAt is optional, so this row can exist before any activity time is recorded for
// it.
struct LocalWriteBackRow {
  std::string domainId;
  std::string entityId;
  std::string occurredAt;
  std::optional<std::string> activityRecordedAt;

  static constexpr auto fields() {
    return std::make_tuple(record::field("domain_id", &LocalWriteBackRow::domainId),
                           record::field("entity_id", &LocalWriteBackRow::entityId),
                           record::field("occurred_at", &LocalWriteBackRow::occurredAt),
                           record::field("activity_recorded_at", &LocalWriteBackRow::activityRecordedAt));
  }
  friend bool operator==(const LocalWriteBackRow& a, const LocalWriteBackRow& b) { return record::equal(a, b); }
};

}  // namespace orvane
