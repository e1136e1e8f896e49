#include "platform/sqlite/SQLite.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::sqlite {
namespace {

struct Row {
  std::string key;
  std::optional<std::string> note;
  double size = 0;
  bool flag = false;
  std::int64_t count = 0;
  static constexpr auto fields() {
    return std::make_tuple(record::field("key", &Row::key), record::field("note", &Row::note),
                           record::field("size", &Row::size), record::field("flag", &Row::flag),
                           record::field("count", &Row::count));
  }
};

struct Table {
  Database db{Connection::openInMemory()};
  Table() {
    db.write([](Connection& c) {
      c.execute("CREATE TABLE rows (key TEXT PRIMARY KEY, note TEXT, size DOUBLE, flag BOOLEAN, count INTEGER)");
    });
  }
};

TEST(SQLite, RecordsRoundTripThroughTheirFieldTables) {
  Table t;
  const Row row{"k1", std::nullopt, 2.5, true, 1LL << 40};
  t.db.write([&](Connection& c) {
    auto& s = c.cached(insertOrReplaceSQL<Row>("rows"));
    bindRecord(s, row);
    s.run();
  });
  Row back = t.db.read([](Connection& c) {
    auto s = c.prepare("SELECT count, flag, size, note, key FROM rows");  // any column order
    EXPECT_TRUE(s.step());
    return readRecord<Row>(s);
  });
  EXPECT_EQ(back.key, "k1");
  EXPECT_FALSE(back.note);
  EXPECT_EQ(back.size, 2.5);
  EXPECT_TRUE(back.flag);
  EXPECT_EQ(back.count, 1LL << 40);
}

TEST(SQLite, ANullInARequiredColumnFailsTheRead) {
  Table t;
  t.db.write([](Connection& c) { c.run("INSERT INTO rows (key, size, flag, count) VALUES ('k', NULL, 0, 0)"); });
  try {
    t.db.read([](Connection& c) {
      auto s = c.prepare("SELECT * FROM rows");
      s.step();
      return readRecord<Row>(s);
    });
    FAIL();
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind, SQLiteError::Kind::decoding);
  }
}

TEST(SQLite, ManyRowsAreMatchedToFieldsByNameOnce) {
  Table t;
  t.db.write([](Connection& c) {
    c.run("INSERT INTO rows VALUES ('k1', 'first', 1.5, 1, 7)");
    c.run("INSERT INTO rows VALUES ('k2', NULL, 0, 0, 8)");
  });
  auto read = [&](const char* sql) {
    return t.db.read([&](Connection& c) {
      auto s = c.prepare(sql);
      std::vector<Row> rows;
      readRecords(s, rows, 2);
      return rows;
    });
  };
  const auto rows = read("SELECT count, flag, size, note, key FROM rows ORDER BY key");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, "k1");
  EXPECT_EQ(rows[0].note, "first");
  EXPECT_EQ(rows[0].size, 1.5);
  EXPECT_TRUE(rows[0].flag);
  EXPECT_EQ(rows[1].key, "k2");
  EXPECT_FALSE(rows[1].note);
  EXPECT_EQ(rows[1].count, 8);
  try {
    read("SELECT key, note, size, flag FROM rows");
    FAIL() << "a field without a column was read";
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind, SQLiteError::Kind::decoding);
  }
}

TEST(SQLite, WholeRowUpdateNeedsItsRow) {
  Table t;
  const Row row{"k1", "n", 1, false, 0};
  try {
    t.db.write([&](Connection& c) { c.updateWholeRow("rows", row, {"key"}); });
    FAIL();
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind, SQLiteError::Kind::recordNotFound);
  }
  t.db.write([&](Connection& c) {
    c.run("INSERT INTO rows VALUES ('k1', NULL, 0, 0, 0)");
    c.updateWholeRow("rows", row, {"key"});
  });
  EXPECT_EQ(t.db.read([](Connection& c) {
    auto s = c.prepare("SELECT note FROM rows");
    s.step();
    return s.text(0);
  }),
            "n");
}

TEST(SQLite, ValuesAreBoundNeverSpliced) {
  Table t;
  const std::string hostile = "x'); DROP TABLE rows; --";
  t.db.write([&](Connection& c) { c.run("INSERT INTO rows (key, size, flag, count) VALUES (?, 0, 0, 0)", hostile); });
  EXPECT_EQ(t.db.read([&](Connection& c) {
    auto& s = c.cached("SELECT COUNT(*) FROM rows WHERE key = ?");
    s.bindAll(hostile);
    s.step();
    return s.int64(0);
  }),
            1);
}

TEST(SQLite, ChunksStayUnderTheVariableLimit) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1234; ++i) ids.push_back(std::to_string(i));
  std::size_t total = 0;
  std::size_t largest = 0;
  Connection::forEachChunk(ids, [&](const std::vector<std::string>& chunk) {
    total += chunk.size();
    largest = std::max(largest, chunk.size());
  });
  EXPECT_EQ(total, ids.size());
  EXPECT_LE(largest, 500u);
  EXPECT_EQ(Connection::placeholders(3), "?, ?, ?");
}

}  // namespace
}  // namespace orvane::sqlite

namespace orvane::sqlite {
namespace {

TEST(SQLite, ABatchSharesOneCommitAndKeepsEachWriteWhole) {
  Table t;
  t.db.batch([&] {
    t.db.write([](Connection& c) { c.run("INSERT INTO rows (key, size, flag, count) VALUES ('a', 0, 0, 0)"); });
    EXPECT_THROW(t.db.write([](Connection& c) {
      c.run("INSERT INTO rows (key, size, flag, count) VALUES ('b', 0, 0, 0)");
      c.run("INSERT INTO rows (key, size, flag, count) VALUES ('a', 0, 0, 0)");  // duplicate key
    }),
                 SQLiteError);
    // Reads join too, and see the batch's own writes.
    EXPECT_EQ(t.db.read([](Connection& c) {
      auto s = c.prepare("SELECT COUNT(*) FROM rows");
      s.step();
      return s.int64(0);
    }),
              1);
  });
  EXPECT_EQ(t.db.read([](Connection& c) {
    auto s = c.prepare("SELECT group_concat(key) FROM rows");
    s.step();
    return s.text(0);
  }),
            "a");
}

}  // namespace
}  // namespace orvane::sqlite

namespace orvane::sqlite {
namespace {

std::int64_t rowCount(Database& db) {
  return db.read([](Connection& c) {
    auto s = c.prepare("SELECT COUNT(*) FROM rows");
    s.step();
    return s.int64(0);
  });
}

TEST(SQLite, ABatchStopsOnceSQLiteRolledItsTransactionBack) {
  Table t;
  auto insert = [&](const std::string& key, std::size_t noteSize) {
    t.db.write([&](Connection& c) {
      c.run("INSERT INTO rows (key, note, size, flag, count) VALUES (?, ?, 0, 0, 0)", key, std::string(noteSize, 'x'));
    });
  };
  auto expectLost = [](const std::function<void()>& step) {
    try {
      step();
      ADD_FAILURE() << "the step ran";
    } catch (const SQLiteError& e) {
      EXPECT_EQ(e.kind, SQLiteError::Kind::transactionLost);
      EXPECT_EQ(e.primaryCode(), SQLITE_FULL);
    }
  };
  expectLost([&] {
    t.db.batch([&] {
      insert("kept until the rollback", 10);
      t.db.write([](Connection& c) {
        auto s = c.prepare("PRAGMA page_count");
        s.step();
        c.execute("PRAGMA max_page_count = " + std::to_string(s.int64(0)));
      });
      expectLost([&] { insert("too big", 100'000); });
      // Every later step is refused before it touches the connection, and the batch still fails
      // although its body swallowed the loss.
      expectLost([&] { insert("small", 10); });
      expectLost([&] { rowCount(t.db); });
    });
  });
  EXPECT_EQ(rowCount(t.db), 0);
  t.db.write([](Connection& c) { c.execute("PRAGMA max_page_count = 1073741823"); });
  insert("after", 10);  // the handle stays usable
  EXPECT_EQ(rowCount(t.db), 1);
}

}  // namespace
}  // namespace orvane::sqlite
