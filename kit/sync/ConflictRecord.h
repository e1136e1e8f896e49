/*
 * A plain struct for one conflicts row, whose fields() table maps each member to its column name
 * for the record helpers; equality compares through that table. The kind column takes one of the
 * two kind constants, and detail may hold settledDetail.
 */
#pragma once

// A conflict recorded by the write-back: a version race, or an item restored on the service
// while it was edited locally. One row of "conflicts".

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

struct ConflictRecord {
  static constexpr std::string_view databaseTableName = "conflicts";
  // FeedIngestor compares detail with this value to tell a conflict already marked settled from
  // one that is not.
  static constexpr std::string_view settledDetail = "remote_settled";
  static constexpr std::string_view versionRace = "version_race";
  static constexpr std::string_view restoredWhileEdited = "restored_while_edited";

  std::string id;
  std::string domainId;
  std::string itemId;
  std::string kind;
  std::optional<std::string> localVersionId;
  std::optional<std::string> remoteVersionId;
  std::optional<std::string> detail;
  std::string createdAt;
  std::optional<std::string> notifiedAt;
  std::optional<std::string> resolvedAt;

  static constexpr auto fields() {
    using C = ConflictRecord;
    // The column names and their order match the conflicts table that the v6 migration creates.
    return std::make_tuple(record::field("id", &C::id), record::field("domain_id", &C::domainId),
                           record::field("item_id", &C::itemId), record::field("kind", &C::kind),
                           record::field("local_version_id", &C::localVersionId),
                           record::field("remote_version_id", &C::remoteVersionId), record::field("detail", &C::detail),
                           record::field("created_at", &C::createdAt), record::field("notified_at", &C::notifiedAt),
                           record::field("resolved_at", &C::resolvedAt));
  }
  friend bool operator==(const ConflictRecord& a, const ConflictRecord& b) { return record::equal(a, b); }
};

}  // namespace orvane
