/*
 * Inserts sync items into the mirror's SQLite schema with one reused prepared statement. rawInsert
 * first lets SyncDatabase create the file and its schema and closes it, then opens its own
 * connection. It turns the library's insert-or-replace SQL into a plain INSERT and binds 21
 * columns for each item. Items go in pages, each one IMMEDIATE transaction, and only the page loop
 * is timed. check turns any result other than OK or DONE into an exception carrying SQLite's
 * message.
 */
#include "RawItemInsert.h"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "kit/sync/SyncDatabase.h"

namespace orvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// DONE is accepted so that a finished sqlite3_step on an insert passes.
void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void bindText(sqlite3_stmt* s, int index, const std::string& text) {
  // SQLITE_STATIC makes SQLite use the caller's bytes without copying, so the string must outlive
  // the step. The items vector outlives the step because the caller holds it.
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// An empty optional binds SQL NULL.
void bindText(sqlite3_stmt* s, int index, const std::optional<std::string>& text) {
  if (text) {
    bindText(s, index, *text);
  } else {
    sqlite3_bind_null(s, index);
  }
}

}  // namespace

double rawInsert(const std::filesystem::path& path, const std::vector<SyncItem>& items, std::size_t pageSize) {
  { SyncDatabase schema(path); }  // the same file format, then closed

  sqlite3* db = nullptr;
  check(db, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), "open");
  sqlite3_stmt* insert = nullptr;
  // Swaps the first 17 characters for "INSERT". With a leading "INSERT OR REPLACE", which is
  // exactly 17 characters, the column list and placeholders stay the same.
  const std::string sql = sqlite::insertOrReplaceSQL<SyncItem>("items").replace(0, 17, "INSERT");
  check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), "prepare");

  const auto start = Clock::now();
  // With 1,050 items and a pageSize of 500, the pages are [0,500), [500,1000) and [1000,1050).
  for (std::size_t first = 0; first < items.size(); first += pageSize) {
    // IMMEDIATE takes the write lock at BEGIN rather than at the first insert.
    check(db, sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr), "begin");
    const auto last = std::min(items.size(), first + pageSize);
    for (std::size_t i = first; i < last; ++i) {
      const SyncItem& s = items[i];
      bindText(insert, 1, s.id);
      bindText(insert, 2, s.domainId);
      bindText(insert, 3, s.parentId);
      bindText(insert, 4, s.entity);
      bindText(insert, 5, s.fileType);
      bindText(insert, 6, s.name);
      bindText(insert, 7, s.finderName);
      if (s.size) {
        sqlite3_bind_double(insert, 8, *s.size);
      } else {
        sqlite3_bind_null(insert, 8);
      }
      bindText(insert, 9, s.mime);
      bindText(insert, 10, s.extension);
      bindText(insert, 11, s.activeVersionId);
      bindText(insert, 12, s.status);
      bindText(insert, 13, s.externalUrl);
      bindText(insert, 14, s.thumbnailKey);
      bindText(insert, 15, s.remoteUpdatedAt);
      bindText(insert, 16, s.trashedAt);
      bindText(insert, 17, s.createdAt);
      sqlite3_bind_int(insert, 18, s.locallyPurged ? 1 : 0);
      bindText(insert, 19, s.baseVersionId);
      bindText(insert, 20, s.baseContentSha256);
      bindText(insert, 21, s.conflictId);
      check(db, sqlite3_step(insert), "insert");
      // Reset lets the statement run again. Every parameter is rebound for the next item.
      sqlite3_reset(insert);
    }
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
  }
  // Read before finalize and close, so cleanup is not counted.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
  return elapsed;
}

}  // namespace orvane::bench
