/*
 * Checks the resume record that SyncDatabase keeps for each template. recordOpResume writes a row
 * keyed by template id alone and replaces any earlier row with that id. opResume reads the row
 * back, or gives nullopt when there is none. clearOpResume removes one row and accepts ids that
 * have no row. A row with NULL in a required column makes the read throw a decoding error. Each
 * test gets a fresh database from DatabaseFixture.
 */
#include "kit/sync/SyncDatabase.h"

#include <gtest/gtest.h>

#include "DatabaseFixture.h"

namespace orvane {
namespace {

using sqlite::Connection;
using sqlite::SQLiteError;

// Builds a multipart-upload record with every optional field set, so a later record that leaves
// them empty shows whether the stored values were overwritten.
OpResume multipart(std::string templateId, std::string domain) {
  return OpResume{std::move(templateId), std::move(domain), "create_file_multipart", "file-1", "key/1", "upload-1",
                  R"([{"etag":"e1","partNumber":1}])", "2026-03-01T09:00:00Z"};
}

struct SyncDatabaseResumeTest : ::testing::Test {
  test::DatabaseFixture f;
  // The reference is bound when the test is constructed, so the fixture member must be declared
  // before it.
  const SyncDatabase& db = *f.db;
};

TEST_F(SyncDatabaseResumeTest, RecordingAgainReplacesTheRowWithItsAbsentFields) {
  db.recordOpResume(multipart("tpl", "q1"));
  const OpResume folder{"tpl", "q1", "create_folder", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        "2026-03-01T09:05:00Z"};
  db.recordOpResume(folder);
  EXPECT_EQ(db.opResume("tpl"), folder);
}

TEST_F(SyncDatabaseResumeTest, TheTemplateIdAloneIsTheKey) {
  db.recordOpResume(multipart("tpl", "q1"));
  const auto fromOtherDomain = multipart("tpl", "q2");
  db.recordOpResume(fromOtherDomain);
  EXPECT_EQ(db.opResume("tpl"), fromOtherDomain);
  const auto count = test::scalar(db, "SELECT COUNT(*) FROM op_resume");
  EXPECT_EQ(count, 1);
}

TEST_F(SyncDatabaseResumeTest, ClearingRemovesOnlyThatRowAndMissingRowsAreNoError) {
  db.recordOpResume(multipart("a", "q1"));
  db.recordOpResume(multipart("b", "q1"));
  EXPECT_EQ(db.opResume("missing"), std::nullopt);

  db.clearOpResume("a");
  EXPECT_NO_THROW(db.clearOpResume("a"));
  EXPECT_NO_THROW(db.clearOpResume("never"));
  EXPECT_EQ(db.opResume("a"), std::nullopt);
  EXPECT_EQ(db.opResume("b"), multipart("b", "q1"));
}

TEST_F(SyncDatabaseResumeTest, ARowMissingARequiredValueFailsTheRead) {
  // The schema forbids it, so make a table without the constraint, as a damaged file might hold.
  db.write([](Connection& c) {
    c.execute("DROP TABLE op_resume");
    c.execute("CREATE TABLE op_resume (template_id TEXT PRIMARY KEY, domain_id TEXT, kind TEXT, backend_id TEXT, "
              "upload_key TEXT, upload_id TEXT, parts_json TEXT, updated_at TEXT)");
    // Only kind is NULL among the required fields; the columns left out map to optional fields of
    // OpResume, so the read can fail only on kind.
    c.run("INSERT INTO op_resume (template_id, domain_id, kind, updated_at) VALUES ('tpl', 'q1', NULL, 't')");
  });
  try {
    db.opResume("tpl");
    FAIL();
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind, SQLiteError::Kind::decoding);
  }
}

}  // namespace
}  // namespace orvane
