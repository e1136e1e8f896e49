/*
 * Tests how a SyncDatabase file is opened and handled: schema creation and upgrade through
 * MirrorSchema and sqlite::migrate, the WAL journal, rollback of failed or nested operations, two
 * handles and an outside writer at the same time, the error kept when the file is not a database,
 * in-memory instances and the file path built from environment variables. The column and
 * schemaText helpers read through the handle's read method. ScopedEnvironment puts environment
 * variables back when it leaves scope, so later tests see the process environment as it was.
 */
#include "kit/sync/SyncDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "DatabaseFixture.h"
#include "kit/sync/MirrorSchema.h"
#include "platform/sqlite/Migrator.h"

namespace orvane {
namespace {

using sqlite::Connection;
using sqlite::SQLiteError;

// Runs sql inside a read and collects column 0 of every row as text, so counts come back as
// strings such as "10".
std::vector<std::string> column(const SyncDatabase& db, const std::string& sql) {
  return db.read([&](Connection& c) {
    std::vector<std::string> out;
    auto s = c.prepare(sql);
    while (s.step()) out.push_back(s.text(0));
    return out;
  });
}

// Joins every stored CREATE statement in name order. Rows without sql, such as automatic key
// indexes, are skipped, so equal text before and after a reopen means no schema object changed.
std::string schemaText(const SyncDatabase& db) {
  std::string out;
  for (const auto& line : column(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name")) {
    out += line + ";\n";
  }
  return out;
}

// The identifiers in the order MirrorSchema declares them, which is the order they must be
// applied.
std::vector<std::string> migrationIds() {
  std::vector<std::string> ids;
  for (const auto& m : MirrorSchema::migrations()) ids.push_back(m.identifier);
  return ids;
}

TEST(SyncDatabaseHandle, FirstOpenCreatesTheWholeSchemaInWALMode) {
  test::DatabaseFixture f;
  EXPECT_TRUE(std::filesystem::exists(f.path));
  // The migrations table must list each migration once, in applied order, matching the declared
  // list.
  EXPECT_EQ(column(*f.db, "SELECT identifier FROM orvane_migrations ORDER BY rowid"), migrationIds());
  // The count is pinned at 10, as are the "10" checks further down, so adding a migration means
  // changing each of them.
  EXPECT_EQ(migrationIds().size(), 10u);
  EXPECT_EQ(column(*f.db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(column(*f.db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'orvane_migrations' ORDER BY name"),
            (std::vector<std::string>{"conflicts", "cursors", "domains", "folder_twin_watches", "items",
                                      "local_write_backs", "op_resume",
                                      "parked_events", "tombstones", "transfer_draft_items", "transfer_drafts"}));
  // The "sql IS NOT NULL" filter leaves out SQLite's automatic key indexes, so only explicitly
  // created indexes are listed.
  EXPECT_EQ(column(*f.db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"conflicts_item", "items_parent", "parked_by_parent", "transfer_draft_items_draft"}));

  // Columns follow the record's fields, the added ones at the end.
  std::vector<std::string> fields;
  // forEachField visits SyncItem's fields in declaration order; matching them to the cid order
  // ties the table's column order to the record, which SELECT * reads depend on.
  record::forEachField<SyncItem>([&](const auto& field) { fields.emplace_back(field.key); });
  EXPECT_EQ(column(*f.db, "SELECT name FROM pragma_table_info('items') ORDER BY cid"), fields);
  // A column added by a later migration must be appended at the end of the existing table.
  EXPECT_EQ(column(*f.db, "SELECT name FROM pragma_table_info('transfer_drafts') ORDER BY cid").back(),
            "target_quivel_name");
}

TEST(SyncDatabaseHandle, ReopeningACurrentFileChangesNothing) {
  test::DatabaseFixture f;
  const std::string before = schemaText(*f.db);
  // The old handle is closed before reopening, so the new open runs its migration pass over a file
  // that is already current.
  f.db.reset();
  f.db = f.open();
  EXPECT_EQ(schemaText(*f.db), before);
  EXPECT_EQ(column(*f.db, "SELECT COUNT(*) FROM orvane_migrations"), std::vector<std::string>{"10"});
}

TEST(SyncDatabaseHandle, MigratesFromEveryIntermediateVersion) {
  const auto& all = MirrorSchema::migrations();
  // Runs once for each prefix length from 1 to one short of the full list, so every partial schema
  // is upgraded once.
  for (std::size_t applied = 1; applied < all.size(); ++applied) {
    SCOPED_TRACE("applied before: " + std::to_string(applied));
    test::TemporaryDirectory directory;
    const auto path = directory.path() / "SyncDatabase.sqlite";
    {
      // The old connection lives in an inner block, so it closes before SyncDatabase opens the
      // same file.
      Connection old = Connection::open(path, {});
      sqlite::migrate(old, std::vector<sqlite::Migration>(all.begin(), all.begin() + static_cast<long>(applied)));
      // Only columns from the earliest schema are filled. After the upgrade, later columns must
      // hold their defaults: locally_purged 0, base_version_id and conflict_id null, and
      // content_generation 0 in cursors.
      old.run("INSERT INTO items (id, domain_id, entity, name, finder_name, remote_updated_at, created_at) "
              "VALUES ('f1', 'q1', 'file', 'a', 'a', 't', 't')");
      old.run("INSERT INTO cursors (domain_id, cursor, bootstrapped_at) VALUES ('q1', 'c1', 't')");
    }
    SyncDatabase db(path);
    EXPECT_EQ(column(db, "SELECT identifier FROM orvane_migrations ORDER BY rowid"), migrationIds());
    // IFNULL turns NULL into the text 'null', so one concatenated string checks three columns at
    // once.
    EXPECT_EQ(column(db, "SELECT locally_purged || ',' || IFNULL(base_version_id, 'null') || ',' || "
                         "IFNULL(conflict_id, 'null') FROM items"),
              std::vector<std::string>{"0,null,null"});
    EXPECT_EQ(column(db, "SELECT content_generation FROM cursors"), std::vector<std::string>{"0"});
  }
}

TEST(SyncDatabaseHandle, AFailedMigrationKeepsTheOnesBeforeIt) {
  test::TemporaryDirectory directory;
  Connection c = Connection::open(directory.path() / "x.sqlite", {});
  // The first two real migrations, followed by a third that creates a table and then fails on
  // invalid SQL.
  std::vector<sqlite::Migration> list(MirrorSchema::migrations().begin(), MirrorSchema::migrations().begin() + 2);
  list.push_back({"broken", [](Connection& conn) {
                    conn.execute("CREATE TABLE half_done (x TEXT)");
                    conn.execute("THIS IS NOT SQL");
                  }});
  EXPECT_THROW(sqlite::migrate(c, list), SQLiteError);
  // The two good migrations stay recorded even though the run as a whole threw.
  EXPECT_EQ(sqlite::appliedMigrations(c), (std::vector<std::string>{"v2b", "v3-domains"}));
  // half_done must be absent: the failing migration's partial work is rolled back with it.
  auto s = c.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'half_done'");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.int64(0), 0);
}

TEST(SyncDatabaseHandle, TheWriteAheadLogStaysAfterTheLastHandle) {
  test::DatabaseFixture f;
  f.db->write([](Connection& c) { c.run("INSERT INTO domains (id, username, name) VALUES ('q1', 'acme', 'Acme')"); });
  f.db.reset();
  // The test expects the -wal file beside the database to remain after the last handle is
  // released.
  EXPECT_TRUE(std::filesystem::exists(f.path.string() + "-wal"));
}

TEST(SyncDatabaseHandle, AFailedWriteLeavesNoTraceAndTheHandleGoesOn) {
  test::DatabaseFixture f;
  EXPECT_THROW(f.db->write([](Connection& c) {
    c.run("INSERT INTO domains (id, username, name) VALUES ('q1', 'acme', 'Acme')");
    // A NULL username makes this second insert fail. The whole write must then roll back, so the
    // q1 row from the first insert disappears as well.
    c.run("INSERT INTO domains (id, username, name) VALUES ('q2', NULL, 'broken')");
  }),
               SQLiteError);
  EXPECT_TRUE(column(*f.db, "SELECT id FROM domains").empty());

  // A read that fails must not leave the connection read-only.
  EXPECT_THROW(f.db->read([](Connection& c) { c.execute("SELECT * FROM no_such_table"); }), SQLiteError);
  // An insert inside read must throw, so reads refuse to change data.
  EXPECT_THROW(f.db->read([](Connection& c) { c.run("INSERT INTO domains VALUES ('q3', 'u', 'n')"); }), SQLiteError);
  // A write after the two failed reads must succeed, which shows that a failed read leaves no
  // state behind on the connection.
  EXPECT_NO_THROW(f.db->write([](Connection& c) { c.run("INSERT INTO domains VALUES ('q4', 'u', 'n')"); }));
  // Of all the attempts, only q4 survives.
  EXPECT_EQ(column(*f.db, "SELECT id FROM domains"), std::vector<std::string>{"q4"});
}

TEST(SyncDatabaseHandle, ANestedOperationIsRefusedInsteadOfDeadlocking) {
  test::DatabaseFixture f;
  try {
    // Starting a read inside a write callback on the same handle must throw nestedTransaction at
    // once rather than wait on the handle's own lock.
    f.db->write([&](Connection&) { f.db->read([](Connection&) {}); });
    FAIL();
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind, SQLiteError::Kind::nestedTransaction);
  }
  // After the refused nesting, the handle accepts a new operation.
  EXPECT_NO_THROW(f.db->read([](Connection&) {}));
}

TEST(SyncDatabaseHandle, TwoHandlesWritingAtOnceLoseNothing) {
  test::DatabaseFixture f;
  // A second, independent handle on the same file.
  auto second = f.open();
  constexpr int kWrites = 300;
  auto writer = [](const SyncDatabase& db, const std::string& prefix) {
    for (int i = 0; i < kWrites; ++i) {
      db.write([&](Connection& c) {
        c.run("INSERT INTO tombstones (domain_id, entity_id, deleted_at) VALUES ('q1', ?, 't')",
              prefix + std::to_string(i));
      });
      // A read between writes makes each thread alternate between reading and writing.
      db.read([](Connection& c) { c.execute("SELECT COUNT(*) FROM tombstones"); });
    }
  };
  {
    // The jthreads join when the block ends, so the count below runs after both writers finish; it
    // must be 2 * 300 = 600 rows, none lost to lock contention.
    std::jthread a([&] { writer(*f.db, "a"); });
    std::jthread b([&] { writer(*second, "b"); });
  }
  EXPECT_EQ(column(*f.db, "SELECT COUNT(*) FROM tombstones"), std::vector<std::string>{std::to_string(2 * kWrites)});
}

// The other program's burst of writes holds the lock past one busy timeout: this handle's write
// waits on and goes through once the lock is let go; its reads go on meanwhile.
TEST(SyncDatabaseHandle, AWriterWaitsPastTheBusyTimeOutWhileReadersGoOn) {
  test::DatabaseFixture f;
  f.db->write([](Connection& c) { c.run("INSERT INTO domains VALUES ('q1', 'acme', 'Acme')"); });
  // A separate connection takes the write lock with BEGIN IMMEDIATE and holds an uncommitted q2
  // row.
  Connection other = Connection::open(f.path, {});
  other.execute("BEGIN IMMEDIATE TRANSACTION");
  other.run("INSERT INTO domains VALUES ('q2', 'uncommitted', 'x')");
  std::jthread letGo([&] {
    // The lock is held for 5.5 seconds and then rolled back, so q2 is never committed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    other.execute("ROLLBACK");
  });

  std::atomic<bool> writeEnded = false;
  std::optional<int> writeCode;
  std::chrono::steady_clock::duration writeTook{};
  // Records how long the write took and the primary code of any SQLite error, so both can be
  // asserted after the join.
  std::jthread writer([&] {
    const auto start = std::chrono::steady_clock::now();
    try {
      f.db->recordOpResume(OpResume{"f1", "q1", "new_version", "v2", "k2", std::nullopt, "digest", "t"});
    } catch (const SQLiteError& e) {
      writeCode = e.primaryCode();
    }
    writeTook = std::chrono::steady_clock::now() - start;
    writeEnded = true;
  });
  std::chrono::steady_clock::duration slowestRead{};
  int reads = 0;
  // Reads keep running while the writer waits. Each must see only q1, since the uncommitted q2 is
  // invisible, and each must finish in under a second.
  while (!writeEnded) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(column(*f.db, "SELECT id FROM domains"), std::vector<std::string>{"q1"});
    slowestRead = std::max(slowestRead, std::chrono::steady_clock::now() - start);
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 1);
  EXPECT_LT(slowestRead, std::chrono::seconds(1));
  EXPECT_EQ(writeCode, std::nullopt);
  // At least 5400 ms shows the write waited until the lock was released instead of failing sooner.
  EXPECT_GE(writeTook, std::chrono::milliseconds(5400));
  // value_or gives an empty OpResume when no row exists, so a lost write fails the comparison
  // instead of dereferencing an empty optional.
  EXPECT_EQ(f.db->opResume("f1").value_or(OpResume{}).backendId, "v2");
}

TEST(SyncDatabaseHandle, TheWriteAheadLogShrinksToItsLimitAndStays) {
  test::DatabaseFixture f;
  // One transaction well past the limit, then a checkpoint and the next commit, which restarts
  // the log from its beginning.
  f.db->write([](Connection& c) {
    c.execute("CREATE TABLE ballast (b BLOB)");
    // The recursive CTE inserts walSizeLimit * 3 / 2 / 65536 rows of 64 KiB random blobs, about
    // one and a half times the limit; with a 4 MiB limit that would be 4194304 * 3 / 2 / 65536 =
    // 96 rows.
    c.run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
          "INSERT INTO ballast SELECT randomblob(65536) FROM n",
          static_cast<std::int64_t>(SyncDatabase::walSizeLimit * 3 / 2 / 65536));
  });
  const auto wal = f.path.string() + "-wal";
  EXPECT_GT(std::filesystem::file_size(wal), static_cast<std::uintmax_t>(SyncDatabase::walSizeLimit));
  // A separate short-lived connection runs a passive checkpoint, copying the log into the database
  // so that the next commit can restart the log.
  Connection::open(f.path, {}).execute("PRAGMA wal_checkpoint(PASSIVE)");
  f.db->write([](Connection& c) { c.run("INSERT INTO domains VALUES ('q1', 'acme', 'Acme')"); });
  // After that commit, the log file must be no larger than the limit.
  EXPECT_LE(std::filesystem::file_size(wal), static_cast<std::uintmax_t>(SyncDatabase::walSizeLimit));
  f.db.reset();
  EXPECT_TRUE(std::filesystem::exists(wal));
}

TEST(SyncDatabaseHandle, OpeningSomethingElseKeepsSQLitesCode) {
  test::TemporaryDirectory directory;
  const auto path = directory.path() / "SyncDatabase.sqlite";
  // 4096 bytes of 'x' with no SQLite header; opening it must surface SQLITE_NOTADB as the error's
  // primary code.
  std::ofstream(path) << std::string(4096, 'x');
  try {
    SyncDatabase db(path);
    FAIL();
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.primaryCode(), SQLITE_NOTADB);
  }
}

TEST(SyncDatabaseHandle, InMemoryDatabasesAreIndependent) {
  auto a = SyncDatabase::inMemory();
  auto b = SyncDatabase::inMemory();
  a->write([](Connection& c) { c.run("INSERT INTO domains VALUES ('q1', 'acme', 'Acme')"); });
  EXPECT_EQ(column(*a, "SELECT COUNT(*) FROM domains"), std::vector<std::string>{"1"});
  EXPECT_EQ(column(*b, "SELECT COUNT(*) FROM domains"), std::vector<std::string>{"0"});
  // b has the full schema even though only a was written to.
  EXPECT_EQ(column(*b, "SELECT COUNT(*) FROM orvane_migrations"), std::vector<std::string>{"10"});
}

// Sets or unsets environment variables for the lifetime of the object.
class ScopedEnvironment {
 public:
  // Saves the current value, or nullopt when the variable is unset, before changing it; a null
  // value unsets the variable.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Restores in reverse order, so a name set twice ends with the value it had before the first
  // set.
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
    }
  }

 private:
  // Pairs of variable name and earlier value, in the order set() was called.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SyncDatabaseHandle, TheFileLivesInTheApplicationGroupContainer) {
  test::TemporaryDirectory home;
  {
    ScopedEnvironment env;
    // With ORVANE_HOME set, the path is built under that directory.
    env.set("ORVANE_HOME", home.path().c_str());
    const auto url = SyncDatabase::appGroupURL();
    EXPECT_EQ(url, home.path() / "data/orvane/group/K4TZ9QW2LP.app.orvane.desktop/SyncDatabase.sqlite");
    // appGroupURL only computes the path; it does not create the file.
    EXPECT_FALSE(std::filesystem::exists(url));
  }
  // The first ScopedEnvironment has been restored by now, because it lived in the inner block.
  ScopedEnvironment env;
  // With all three variables unset, no base directory can be found, and appGroupURL must throw
  // missingAppGroupContainer.
  for (const char* name : {"ORVANE_HOME", "XDG_DATA_HOME", "HOME"}) env.set(name, nullptr);
  try {
    SyncDatabase::appGroupURL();
    FAIL();
  } catch (const SyncDatabaseError& e) {
    EXPECT_EQ(e.kind, SyncDatabaseError::Kind::missingAppGroupContainer);
  }
}

}  // namespace
}  // namespace orvane
