/*
 * Defines the mirror database's schema as an ordered list of named migrations, each of them a
 * function that runs its statements on a connection. The first creates the item, cursor, tombstone
 * and parked-event tables. Each later migration adds tables or columns. migrations() builds the
 * list once on its first call and returns that same list every time.
 */
#include "kit/sync/MirrorSchema.h"

namespace orvane::MirrorSchema {
namespace {

void v2b(sqlite::Connection& c) {
  c.execute(R"(CREATE TABLE items (
  id TEXT PRIMARY KEY,
  domain_id TEXT NOT NULL,
  parent_id TEXT,
  entity TEXT NOT NULL,
  file_type TEXT,
  name TEXT NOT NULL,
  finder_name TEXT NOT NULL,
  size DOUBLE,
  mime TEXT,
  extension TEXT,
  active_version_id TEXT,
  status TEXT,
  external_url TEXT,
  thumbnail_key TEXT,
  remote_updated_at TEXT NOT NULL,
  trashed_at TEXT,
  created_at TEXT NOT NULL
))");
  // Serves listing the children of one parent within a domain.
  c.execute("CREATE INDEX items_parent ON items (domain_id, parent_id)");
  c.execute(R"(CREATE TABLE cursors (
  domain_id TEXT PRIMARY KEY,
  cursor TEXT NOT NULL,
  bootstrapped_at TEXT NOT NULL
))");
  // The composite key allows one tombstone per entity in each domain.
  c.execute(R"(CREATE TABLE tombstones (
  domain_id TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  deleted_at TEXT NOT NULL,
  PRIMARY KEY (domain_id, entity_id)
))");
  // entity_id is UNIQUE, so at most one parked event waits per entity, while many may wait on one
  // missing parent, which parked_by_parent looks up.
  c.execute(R"(CREATE TABLE parked_events (
  domain_id TEXT NOT NULL,
  entity_id TEXT NOT NULL UNIQUE,
  missing_parent_id TEXT NOT NULL,
  event_json TEXT NOT NULL,
  parked_at TEXT NOT NULL
))");
  c.execute("CREATE INDEX parked_by_parent ON parked_events (missing_parent_id)");
}

void v3Domains(sqlite::Connection& c) {
  c.execute(R"(CREATE TABLE domains (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  name TEXT NOT NULL
))");
}

void v4OpResume(sqlite::Connection& c) {
  c.execute(R"(CREATE TABLE op_resume (
  template_id TEXT PRIMARY KEY,
  domain_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  backend_id TEXT,
  upload_key TEXT,
  upload_id TEXT,
  parts_json TEXT,
  updated_at TEXT NOT NULL
))");
}

void v5LocallyPurged(sqlite::Connection& c) {
  // SQLite needs a non-null default to add a NOT NULL column, so every existing item starts at 0.
  c.execute("ALTER TABLE items ADD COLUMN locally_purged BOOLEAN NOT NULL DEFAULT 0");
}

void v6VersionsConflicts(sqlite::Connection& c) {
  // These columns are nullable, so existing items start with no base version and no conflict.
  c.execute("ALTER TABLE items ADD COLUMN base_version_id TEXT");
  c.execute("ALTER TABLE items ADD COLUMN base_content_sha256 TEXT");
  c.execute("ALTER TABLE items ADD COLUMN conflict_id TEXT");
  c.execute(R"(CREATE TABLE conflicts (
  id TEXT PRIMARY KEY,
  domain_id TEXT NOT NULL,
  item_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  local_version_id TEXT,
  remote_version_id TEXT,
  detail TEXT,
  created_at TEXT NOT NULL,
  notified_at TEXT,
  resolved_at TEXT
))");
  // Serves looking up an item's conflicts.
  c.execute("CREATE INDEX conflicts_item ON conflicts (item_id)");
}

// The kit never stores a secret in the password column: it only marks that the secure store holds
// the draft's password.
void v7TransferDrafts(sqlite::Connection& c) {
  c.execute(R"(CREATE TABLE transfer_drafts (
  id TEXT PRIMARY KEY,
  domain_id TEXT NOT NULL,
  source TEXT NOT NULL,
  state TEXT NOT NULL,
  transfer_id TEXT,
  share_url TEXT,
  error_code TEXT,
  password TEXT,
  expire_days INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))");
  // Items point at their draft through draft_id, which the index below serves; no foreign key is
  // declared.
  c.execute(R"(CREATE TABLE transfer_draft_items (
  id TEXT PRIMARY KEY,
  draft_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  local_path TEXT,
  relative_path TEXT,
  orvane_id TEXT,
  name TEXT NOT NULL,
  size DOUBLE,
  state TEXT NOT NULL,
  uploaded_file_id TEXT,
  uploaded_key TEXT
))");
  c.execute("CREATE INDEX transfer_draft_items_draft ON transfer_draft_items (draft_id)");
}

void v8LocalWriteBacks(sqlite::Connection& c) {
  c.execute(R"(CREATE TABLE local_write_backs (
  domain_id TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  occurred_at TEXT NOT NULL,
  activity_recorded_at TEXT,
  PRIMARY KEY (domain_id, entity_id)
))");
}

void v9TransferTarget(sqlite::Connection& c) {
  c.execute("ALTER TABLE transfer_drafts ADD COLUMN target_quivel_id TEXT");
  c.execute("ALTER TABLE transfer_drafts ADD COLUMN target_quivel_username TEXT");
  c.execute("ALTER TABLE transfer_drafts ADD COLUMN target_quivel_name TEXT");
}

void v10ContentGeneration(sqlite::Connection& c) {
  // Existing cursor rows start at 0, and FeedIngestor calls bumpContentGeneration after each page
  // that applied an item.
  c.execute("ALTER TABLE cursors ADD COLUMN content_generation INTEGER NOT NULL DEFAULT 0");
}

void v11FolderTwinWatches(sqlite::Connection& c) {
  // The columns match the FolderTwinWatch record; known_namesakes holds JSON text.
  c.execute(R"(CREATE TABLE folder_twin_watches (
  template_id TEXT PRIMARY KEY,
  folder_id TEXT NOT NULL,
  domain_id TEXT NOT NULL,
  parent_id TEXT NOT NULL,
  name TEXT NOT NULL,
  known_namesakes TEXT NOT NULL,
  folder_created_at TEXT NOT NULL
))");
}

}  // namespace

const std::vector<sqlite::Migration>& migrations() {
  // Order matters, because later steps alter tables made earlier: v5 and v6 add columns to items,
  // v9 to transfer_drafts and v10 to cursors.
  static const std::vector<sqlite::Migration> list{
      {"v2b", v2b},
      {"v3-domains", v3Domains},
      {"v4-op-resume", v4OpResume},
      {"v5-locally-purged", v5LocallyPurged},
      {"v6-versions-conflicts", v6VersionsConflicts},
      {"v7-transfer-drafts", v7TransferDrafts},
      {"v8-local-write-backs", v8LocalWriteBacks},
      {"v9-transfer-target", v9TransferTarget},
      {"v10-content-generation", v10ContentGeneration},
      {"v11-folder-twin-watches", v11FolderTwinWatches},
  };
  return list;
}

}  // namespace orvane::MirrorSchema
