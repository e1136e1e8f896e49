/*
 * Tests the transfer draft records: how their enums convert to and from raw text, how the records
 * construct and compare, how they map to and from database rows, and how sync items map to draft
 * item kinds and names. The enum tests check each case both ways in declaration order, and check
 * that only an exact raw text converts. The row tests write records through the insert-or-replace
 * statement and read them back with readRecord. They also load rows that were inserted by raw SQL
 * with missing optional columns and an unknown state. sampleDraft and sampleItem supply fixed
 * records shared by the record and row tests.
 */
#include "kit/transfer/TransferDraft.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sync/DatabaseFixture.h"
#include "kit/sync/SyncDatabase.h"

namespace orvane {
namespace {

using sqlite::Connection;

// Pairs the i-th case with the i-th raw text, checking rawValue forward and fromRaw back. The
// ASSERT returns before any indexing when the list lengths differ, for example seven states
// against six texts.
template <class Enum, std::size_t N, class FromRaw>
void expectRawValuesInOrder(const std::array<Enum, N>& cases, const std::vector<std::string>& raws,
                            FromRaw fromRaw) {
  ASSERT_EQ(cases.size(), raws.size());
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_EQ(rawValue(cases[i]), raws[i]);
    EXPECT_EQ(fromRaw(raws[i]), cases[i]);
  }
}

// Each text list must follow the order of its all* array, so reordering an enum's cases without
// updating the list fails here.
TEST(TransferDraftEnums, AllCasesRoundTripTheirRawTextInDeclarationOrder) {
  expectRawValuesInOrder(
      allDraftStates,
      {"staged", "uploading", "zip_wait", "done", "failed", "queued_offline", "failed_post_complete"},
      draftStateFromRaw);
  expectRawValuesInOrder(allDraftItemKinds, {"local", "orvane_file", "orvane_folder"}, draftItemKindFromRaw);
  expectRawValuesInOrder(allDraftItemStates, {"pending", "uploaded", "failed"}, draftItemStateFromRaw);
}

// Other letter case, surrounding spaces, a hyphen or a camelCase spelling all give nullopt, so
// parsing is a byte-for-byte match.
TEST(TransferDraftEnums, OnlyAnExactRawTextConverts) {
  for (const char* raw : {"Staged", "STAGED", "staged ", " staged", "zip-wait", "zipWait", "queuedOffline", ""}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(draftStateFromRaw(raw), std::nullopt);
  }
  EXPECT_EQ(draftItemKindFromRaw("orvaneFolder"), std::nullopt);
  EXPECT_EQ(draftItemKindFromRaw("Local"), std::nullopt);
  EXPECT_EQ(draftItemStateFromRaw("Pending"), std::nullopt);
}

// Every optional field is filled, so a column dropped from the row mapping shows up as a mismatch
// in the round-trip test.
TransferDraft sampleDraft() {
  return TransferDraft("D1", "q1", "panel", DraftState::zipWait, "t1", "https://share", "E1", "pw", 7, "q9", "user9",
                       "Quivel 9", "2026-03-01T09:00:00Z", "2026-03-01T09:05:00Z");
}

// Mixes set and empty optionals, so the round trip checks both kinds of value at once.
TransferDraftItem sampleItem() {
  return TransferDraftItem("I1", "D1", DraftItemKind::orvaneFolder, std::nullopt, std::nullopt, "f1", "Folder",
                           std::nullopt, DraftItemState::uploaded, "file-1", "key-1");
}

// The records hold state and kind as strings rather than enums, which is what lets an unknown
// state text load later.
TEST(TransferDraftRecords, ConstructorsStoreTheEnumsAsRawText) {
  EXPECT_EQ(sampleDraft().state, "zip_wait");
  EXPECT_EQ(sampleItem().kind, "orvane_folder");
  EXPECT_EQ(sampleItem().state, "uploaded");
}

// Changes one field at a time. For size, 0.0 differs from none and 1.5 differs from 0.0, so an
// empty optional is never treated as zero.
TEST(TransferDraftRecords, EqualityComparesEveryField) {
  EXPECT_EQ(sampleDraft(), sampleDraft());
  auto later = sampleDraft();
  later.updatedAt = "2026-03-01T09:05:01Z";
  EXPECT_NE(sampleDraft(), later);
  auto withoutPassword = sampleDraft();
  withoutPassword.password.reset();
  EXPECT_NE(sampleDraft(), withoutPassword);

  EXPECT_EQ(sampleItem(), sampleItem());
  auto sized = sampleItem();
  sized.size = 0.0;
  EXPECT_NE(sampleItem(), sized);
  auto otherSize = sized;
  otherSize.size = 1.5;
  EXPECT_NE(sized, otherSize);
}

// ---- row mapping ----

class TransferDraftRows : public ::testing::Test, protected test::DatabaseFixture {
 protected:
  // Uses the cached insert-or-replace statement for the record's table, so inserting the same id
  // twice replaces the row instead of failing.
  template <class Record>
  void insertRow(const Record& value) {
    db->write([&](Connection& c) {
      auto& s = c.cached(sqlite::insertOrReplaceSQL<Record>(Record::databaseTableName));
      sqlite::bindRecord(s, value);
      s.run();
    });
  }

  // Expects the query to yield a row and maps only the first one. When there is no row, the EXPECT
  // records a failure but readRecord still runs.
  template <class Record>
  Record readRow(const std::string& sql) {
    return db->read([&](Connection& c) {
      auto s = c.prepare(sql);
      EXPECT_TRUE(s.step());
      return sqlite::readRecord<Record>(s);
    });
  }
};

// Compares both records whole after the round trip. The COUNT query then checks some columns by
// their snake_case names, so a field stored under the wrong column is caught even if reading
// mirrors the mistake.
TEST_F(TransferDraftRows, EveryColumnRoundTripsUnderItsName) {
  insertRow(sampleDraft());
  insertRow(sampleItem());
  EXPECT_EQ(readRow<TransferDraft>("SELECT * FROM transfer_drafts"), sampleDraft());
  EXPECT_EQ(readRow<TransferDraftItem>("SELECT * FROM transfer_draft_items"), sampleItem());
  EXPECT_EQ(test::scalar(*db,
                         "SELECT COUNT(*) FROM transfer_drafts WHERE domain_id = 'q1' AND expire_days = 7 "
                         "AND target_quivel_username = 'user9' AND updated_at = '2026-03-01T09:05:00Z'"),
            1);
}

// The raw SQL fills only the required columns, so every optional column starts as NULL.
TEST_F(TransferDraftRows, NullableColumnsLoadAsNoneAndWriteBackAsNull) {
  db->write([](Connection& c) {
    c.execute(
        "INSERT INTO transfer_drafts (id, domain_id, source, state, created_at, updated_at) "
        "VALUES ('D1', 'q1', 'icon', 'paused_by_a_newer_app', 'c', 'u')");
    c.execute(
        "INSERT INTO transfer_draft_items (id, draft_id, kind, name, state) VALUES ('I1', 'D1', 'local', 'n', 's')");
  });
  const auto draft = readRow<TransferDraft>("SELECT * FROM transfer_drafts");
  // An unknown state still loads and keeps its text.
  EXPECT_EQ(draft.state, "paused_by_a_newer_app");
  // The stored text survives even though no enum case matches it.
  EXPECT_EQ(draftStateFromRaw(draft.state), std::nullopt);
  EXPECT_FALSE(draft.transferId || draft.shareUrl || draft.errorCode || draft.password || draft.expireDays ||
               draft.targetQuivelId || draft.targetQuivelUsername || draft.targetQuivelName);
  const auto item = readRow<TransferDraftItem>("SELECT * FROM transfer_draft_items");
  EXPECT_FALSE(item.localPath || item.relativePath || item.orvaneId || item.size || item.uploadedFileId ||
               item.uploadedKey);

  // Clearing both tables makes the counts below see only the rows written back by insertRow.
  db->write([](Connection& c) { c.execute("DELETE FROM transfer_drafts; DELETE FROM transfer_draft_items"); });
  insertRow(draft);
  insertRow(item);
  // A count of 1 proves each empty optional was written as SQL NULL, not as an empty string or
  // zero.
  EXPECT_EQ(test::scalar(*db,
                         "SELECT COUNT(*) FROM transfer_drafts WHERE transfer_id IS NULL AND share_url IS NULL "
                         "AND error_code IS NULL AND password IS NULL AND expire_days IS NULL "
                         "AND target_quivel_id IS NULL AND target_quivel_username IS NULL "
                         "AND target_quivel_name IS NULL"),
            1);
  EXPECT_EQ(test::scalar(*db,
                         "SELECT COUNT(*) FROM transfer_draft_items WHERE local_path IS NULL AND relative_path IS NULL "
                         "AND orvane_id IS NULL AND size IS NULL AND uploaded_file_id IS NULL "
                         "AND uploaded_key IS NULL"),
            1);
}

// ---- mapping ----

TEST(TransferDraftItemMapping, KindsAndNamesFollowTheEntityExactly) {
  // Each case gives an entity text and the expected kind, finderTransferKind and displayName for
  // it.
  struct Case {
    const char* entity;
    std::optional<DraftItemKind> kind;
    std::optional<DraftItemKind> finderKind;
    const char* displayName;
  };
  // "workspace" maps to a folder kind but has no finder kind, and "File" shows the entity match is
  // case-sensitive. Only "file" takes the finder name as its display name.
  const Case cases[] = {
      {"file", DraftItemKind::orvaneFile, DraftItemKind::orvaneFile, "finder name"},
      {"folder", DraftItemKind::orvaneFolder, DraftItemKind::orvaneFolder, "service name"},
      {"workspace", DraftItemKind::orvaneFolder, std::nullopt, "service name"},
      {"File", std::nullopt, std::nullopt, "service name"},
      {"canvas", std::nullopt, std::nullopt, "service name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entity);
    // The item's name and finderName differ, so displayName reveals which one it picks.
    SyncItem item = test::makeItem("i1", "q1", std::nullopt, c.entity, "service name");
    item.finderName = "finder name";
    EXPECT_EQ(TransferDraftItemMapping::kind(item), c.kind);
    EXPECT_EQ(TransferDraftItemMapping::finderTransferKind(item), c.finderKind);
    EXPECT_EQ(TransferDraftItemMapping::displayName(item), c.displayName);
  }
}

}  // namespace
}  // namespace orvane
