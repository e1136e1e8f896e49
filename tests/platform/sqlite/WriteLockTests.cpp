// A write that meets another connection's write lock, as one program's write meets the other's
// burst of writes on the shared file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/sqlite/SQLite.h"

namespace orvane::sqlite {
namespace {

using namespace std::chrono_literals;

constexpr auto kBusyTimeout = 100ms;

TEST(SQLiteWriteLock, AWriteWaitsPastOneBusyTimeoutAndGivesUpWithinItsBound) {
  struct Case {
    const char* name;
    bool batch;
    std::optional<std::chrono::milliseconds> heldFor;  // none: until the write gave up
  };
  for (const Case& c : {Case{"a write, the lock let go after three time-outs", false, 3 * kBusyTimeout},
                       Case{"a batch, the same", true, 3 * kBusyTimeout},
                       Case{"a write, the lock never let go", false, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    const auto folder =
        std::filesystem::temp_directory_path() / ("orvane-lock-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    {
      OpenOptions options;
      options.busyTimeout = kBusyTimeout;
      options.prepare = [](Connection& connection) { connection.execute("PRAGMA journal_mode = WAL"); };
      Database db(Connection::open(folder / "shared.sqlite", options));
      db.write([](Connection& connection) { connection.execute("CREATE TABLE rows (key TEXT)"); });

      Connection other = Connection::open(folder / "shared.sqlite", {});
      other.execute("BEGIN IMMEDIATE TRANSACTION");
      std::jthread letGo;
      if (c.heldFor) {
        letGo = std::jthread([&other, heldFor = *c.heldFor] {
          std::this_thread::sleep_for(heldFor);
          other.execute("ROLLBACK");
        });
      }

      int bodyRuns = 0;
      auto insert = [&](Connection& connection) {
        ++bodyRuns;
        connection.execute("INSERT INTO rows VALUES ('mine')");
      };
      std::optional<int> failure;
      const auto start = std::chrono::steady_clock::now();
      try {
        if (c.batch) {
          db.batch([&] { db.write(insert); });
        } else {
          db.write(insert);
        }
      } catch (const SQLiteError& e) {
        failure = e.primaryCode();
      }
      const auto took = std::chrono::steady_clock::now() - start;
      if (letGo.joinable()) {
        letGo.join();
      } else {
        other.execute("ROLLBACK");
      }

      if (c.heldFor) {
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(bodyRuns, 1);
        const auto rows = db.read([](Connection& connection) {
          auto s = connection.prepare("SELECT COUNT(*) FROM rows");
          s.step();
          return s.int64(0);
        });
        EXPECT_EQ(rows, 1);
      } else {
        EXPECT_EQ(failure, SQLITE_BUSY);
        EXPECT_EQ(bodyRuns, 0) << "the body ran without the lock";
        EXPECT_GE(took, writeLockAttempts * kBusyTimeout - 50ms);
        EXPECT_LT(took, writeLockAttempts * kBusyTimeout + 5s);
      }
    }
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
}  // namespace orvane::sqlite
