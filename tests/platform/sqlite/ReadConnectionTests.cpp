// A handle with a read connection of its own beside the writer's, against the one-connection
// handle where the two must behave alike.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlite/SQLite.h"

namespace orvane::sqlite {
namespace {

using namespace std::chrono_literals;

// A WAL file with one committed row, in a fresh temporary directory.
class SharedFile {
 public:
  SharedFile() {
    std::random_device random;
    directory_ = std::filesystem::temp_directory_path() / ("orvane-sqlite-" + std::to_string(random()));
    std::filesystem::create_directories(directory_);
    Connection c = Connection::open(path(), {});
    c.execute("PRAGMA journal_mode = WAL");
    c.execute("CREATE TABLE rows (key TEXT PRIMARY KEY)");
    c.execute("INSERT INTO rows VALUES ('committed')");
  }
  ~SharedFile() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::filesystem::path path() const { return directory_ / "shared.sqlite"; }
  Connection reader() const {
    OpenOptions options;
    options.readOnly = true;
    return Connection::open(path(), options);
  }

 private:
  std::filesystem::path directory_;
};

std::vector<std::string> keys(Connection& c) {
  std::vector<std::string> out;
  auto s = c.prepare("SELECT key FROM rows ORDER BY key");
  while (s.step()) out.push_back(s.text(0));
  return out;
}

void insert(Connection& c, const std::string& key) { c.run("INSERT INTO rows VALUES (?)", key); }

// Stands in for SQLite's busy handler on the writer: says when the write first meets the other
// connection's lock, then retries until the test lets it go on.
struct BusyGate {
  std::promise<void> waiting;
  std::atomic<bool> signalled = false;
  std::binary_semaphore release{0};
  std::atomic<bool> released = false;

  static int retry(void* self, int attempts) {
    auto& gate = *static_cast<BusyGate*>(self);
    if (!gate.signalled.exchange(true)) gate.waiting.set_value();
    if (!gate.released && gate.release.try_acquire_for(10ms)) gate.released = true;
    return attempts < 3000 ? 1 : 0;  // gives up after some 30 s, so a fault cannot hang the run
  }
};

TEST(SQLiteReadConnection, AReadNeverWaitsBehindAWriteWaitingForAnotherConnectionsLock) {
  SharedFile file;
  BusyGate gate;
  Connection writer = Connection::open(file.path(), {});
  sqlite3_busy_handler(writer.raw(), &BusyGate::retry, &gate);
  Database db(std::move(writer), file.reader());

  Connection other = Connection::open(file.path(), {});
  other.execute("BEGIN IMMEDIATE TRANSACTION");
  insert(other, "uncommitted");

  std::jthread write([&] {
    try {
      db.write([](Connection& c) { insert(c, "mine"); });
    } catch (const SQLiteError&) {
      ADD_FAILURE() << "the write gave up";
    }
  });
  std::future<std::vector<std::string>> read;
  struct LetGo {
    Connection& other;
    BusyGate& gate;
    ~LetGo() {  // before the writer's thread is joined, whatever the checks said
      other.execute("ROLLBACK");
      gate.release.release();
    }
  } letGo{other, gate};
  ASSERT_EQ(gate.waiting.get_future().wait_for(30s), std::future_status::ready);

  read = std::async(std::launch::async, [&] { return db.read(keys); });
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready) << "the read waited behind the write";
  EXPECT_EQ(read.get(), std::vector<std::string>{"committed"});
}

TEST(SQLiteReadConnection, AWriteIsSeenByTheNextRead) {
  SharedFile file;
  Database db(Connection::open(file.path(), {}), file.reader());
  EXPECT_EQ(db.read(keys), std::vector<std::string>{"committed"});
  db.write([](Connection& c) { insert(c, "later"); });
  EXPECT_EQ(db.read(keys), (std::vector<std::string>{"committed", "later"}));
}

// The one-connection handle of an in-memory database, and a handle on a file with a reader.
struct HandleKind {
  const char* name;
  std::function<std::unique_ptr<Database>(const SharedFile&)> open;
};

const std::vector<HandleKind>& handleKinds() {
  static const std::vector<HandleKind> kinds{
      {"one connection",
       [](const SharedFile&) {
         auto db = std::make_unique<Database>(Connection::openInMemory());
         db->write([](Connection& c) {
           c.execute("CREATE TABLE rows (key TEXT PRIMARY KEY)");
           insert(c, "committed");
         });
         return db;
       }},
      {"writer and reader",
       [](const SharedFile& file) {
         return std::make_unique<Database>(Connection::open(file.path(), {}), file.reader());
       }},
  };
  return kinds;
}

TEST(SQLiteReadConnection, ReadsInsideABatchSeeItsUncommittedWrites) {
  for (const auto& kind : handleKinds()) {
    SCOPED_TRACE(kind.name);
    SharedFile file;
    auto db = kind.open(file);
    db->batch([&] {
      db->write([](Connection& c) { insert(c, "batched"); });
      EXPECT_EQ(db->read(keys), (std::vector<std::string>{"batched", "committed"}));
    });
    EXPECT_EQ(db->read(keys), (std::vector<std::string>{"batched", "committed"}));
  }
}

TEST(SQLiteReadConnection, AnOperationInsideAnotherIsRefused) {
  struct Case {
    const char* name;
    std::function<void(Database&)> run;
  };
  auto nothing = [](Connection&) {};
  const std::vector<Case> cases{
      // On a reader this read would miss the body's own writes.
      {"read in write", [&](Database& db) { db.write([&](Connection&) { db.read(nothing); }); }},
      {"write in read", [&](Database& db) { db.read([&](Connection&) { db.write(nothing); }); }},
      {"read in read", [&](Database& db) { db.read([&](Connection&) { db.read(nothing); }); }},
      {"batch in read", [&](Database& db) { db.read([&](Connection&) { db.batch([] {}); }); }},
  };
  for (const auto& kind : handleKinds()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      SharedFile file;
      auto db = kind.open(file);
      try {
        c.run(*db);
        ADD_FAILURE() << "not refused";
      } catch (const SQLiteError& e) {
        EXPECT_EQ(e.kind, SQLiteError::Kind::nestedTransaction);
      }
      // Neither lock is left behind.
      EXPECT_NO_THROW(db->read(nothing));
      EXPECT_NO_THROW(db->write(nothing));
    }
  }
}

TEST(SQLiteReadConnection, TheReaderNeverWrites) {
  SharedFile file;
  Database db(Connection::open(file.path(), {}), file.reader());
  try {
    db.read([](Connection& c) { insert(c, "sneaked"); });
    FAIL();
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.primaryCode(), SQLITE_READONLY);
  }
  // The failed read left its transaction, and the reader goes on.
  EXPECT_EQ(db.read(keys), std::vector<std::string>{"committed"});
}

}  // namespace
}  // namespace orvane::sqlite
