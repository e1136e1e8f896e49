/*
 * Implements the SQLite wrapper declared in the header. Statement owns one prepared statement and
 * turns any step result other than a row or done into an SQLiteError. Connection opens the handle,
 * runs plain SQL, prepares statements either fresh or from a per-connection cache keyed by SQL
 * text, and splits long id lists into chunks. Database's out-of-line members track whether a
 * batch's transaction still exists, and the detail helpers begin and abandon transactions for the
 * header's templates. Failures are raised as SQLiteError carrying a result code, so callers can
 * test primaryCode().
 */
#include "platform/sqlite/SQLite.h"

#include <cstring>

namespace orvane::sqlite {

SQLiteError::SQLiteError(Kind k, int code, std::string m) : kind(k), resultCode(code), message(std::move(m)) {}

void throwError(sqlite3* db, int code, std::string_view context) {
  std::string message(context);
  message += ": ";
  message += db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const int extended = db ? sqlite3_extended_errcode(db) : code;
  // The handle's extended code is kept only when its low byte matches the failing code; otherwise
  // the handle's last error belongs to another call. For example, codes 5 and 517 share the low
  // byte 5, so 517 is reported.
  throw SQLiteError(SQLiteError::Kind::sqlite, (extended & 0xff) == (code & 0xff) ? extended : code, message);
}

// ---- Statement ----

Statement::~Statement() {
  // A moved-from statement holds null and finalizes nothing.
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

void Statement::bind(int index, std::nullopt_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) throwError(db_, rc, "bind");
}

void Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may die right after the call;
  // bindBorrowed passes SQLITE_STATIC and skips the copy.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) throwError(db_, rc, "bind");
}

void Statement::bindBorrowed(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) throwError(db_, rc, "bind");
}

void Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) throwError(db_, rc, "bind");
}

void Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) throwError(db_, rc, "bind");
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Resetting before throwing leaves the statement idle rather than stuck mid-execution.
  // sqlite3_sql still works afterwards because the statement is not finalized.
  sqlite3_reset(stmt_);
  throwError(db_, rc, sqlite3_sql(stmt_));
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string_view Statement::columnName(int column) const { return sqlite3_column_name(stmt_, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  // SQLite gives a null pointer for a NULL value, which reads here as an empty string.
  return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

// ---- Connection ----

Connection Connection::open(const std::filesystem::path& path, const OpenOptions& options) {
  sqlite3* db = nullptr;
  const int access = options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // NOMUTEX leaves all locking to the caller; Database serializes each connection with its own
  // mutex.
  int rc = sqlite3_open_v2(path.c_str(), &db, access | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The handle can be allocated even when opening fails, so it is read for the message and then
    // closed.
    std::string message = std::string("open ") + path.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    throw SQLiteError(SQLiteError::Kind::sqlite, rc, message);
  }
  Connection connection(db);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
  // Foreign-key enforcement is a per-connection setting, so every open turns it on.
  connection.execute("PRAGMA foreign_keys = ON");
  if (options.readOnly) connection.execute("PRAGMA query_only = 1");
  if (options.prepare) options.prepare(connection);
  return connection;
}

Connection Connection::openInMemory() {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    throw SQLiteError(SQLiteError::Kind::sqlite, rc, "open in-memory database");
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
}

Connection::~Connection() {
  // Members are destroyed only after this body runs, so the cache is cleared first to finalize
  // every cached statement before the handle closes.
  cache_.clear();  // statements go before their connection
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Connection::execute(std::string_view sql) {
  char* error = nullptr;
  // The copy supplies the terminating NUL that sqlite3_exec needs; exec runs every statement in
  // the text.
  const std::string text(sql);
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = text + ": " + (error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    throw SQLiteError(SQLiteError::Kind::sqlite, sqlite3_extended_errcode(db_), message);
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in sql is compiled; any text after it is ignored.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) throwError(db_, rc, sql);
  return Statement(db_, stmt);
}

Statement& Connection::cached(std::string_view sql) {
  // The transparent comparator lets a string_view find its entry without building a std::string.
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) throwError(db_, rc, sql);
    it = cache_.emplace(std::string(sql), std::make_unique<Statement>(db_, stmt)).first;
  }
  // Each fetch resets the statement and clears its bindings, so an earlier caller's parameters
  // never carry over.
  it->second->reset();
  return *it->second;
}

int Connection::changes() const { return sqlite3_changes(db_); }

// For n = 3 this gives "?, ?, ?"; for n = 0 it gives an empty string.
std::string Connection::placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

void Connection::forEachChunk(const std::vector<std::string>& ids,
                              const std::function<void(const std::vector<std::string>&)>& body) {
  // With 1200 ids, body sees ids [0,500), [500,1000) and [1000,1200). With no ids, body is never
  // called.
  for (std::size_t start = 0; start < ids.size(); start += chunkSize) {
    const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + chunkSize));
    body(std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(start), end));
  }
}

void Connection::runForIds(std::string_view head, const std::vector<std::string>& ids) {
  forEachChunk(ids, [&](const std::vector<std::string>& chunk) {
    // For a head of "DELETE FROM t WHERE id IN" and two ids, this prepares "DELETE FROM t WHERE id
    // IN (?, ?)".
    Statement s = prepare(std::string(head) + " (" + placeholders(chunk.size()) + ")");
    for (std::size_t i = 0; i < chunk.size(); ++i) s.bind(static_cast<int>(i + 1), chunk[i]);
    s.run();
  });
}

// ---- Database ----

void Database::requireLiveBatch() {
  // Once the batch is lost, the stored error is rethrown and the connection is not touched again.
  if (lost_) throw *lost_;
  // A nonzero autocommit means no transaction is open, so SQLite has already rolled the batch
  // back.
  if (sqlite3_get_autocommit(connection_.raw()) != 0) loseBatch(nullptr);
}

void Database::loseBatch(std::exception_ptr failure) {
  int code = 0;
  std::string cause = "the transaction ended";
  try {
    // Rethrowing the failure sorts it by type. With a null failure, code stays 0 and the cause
    // stays generic.
    if (failure) std::rethrow_exception(failure);
  } catch (const SQLiteError& e) {
    code = e.resultCode;
    cause = e.message;
  } catch (const std::exception& e) {
    cause = e.what();
  } catch (...) {
  }
  lost_.emplace(SQLiteError::Kind::transactionLost, code, "SQLite rolled the batch back: " + cause);
  throw *lost_;
}

namespace detail {

void beginWrite(Connection& c) {
  for (int attempt = 1;; ++attempt) {
    try {
      c.execute("BEGIN IMMEDIATE TRANSACTION");
      return;
    } catch (const SQLiteError& e) {
      // Only SQLITE_BUSY is retried, and each attempt waits up to the busy timeout. Any other
      // error, or the last of the writeLockAttempts, propagates.
      if (e.primaryCode() != SQLITE_BUSY || attempt == writeLockAttempts) throw;
    }
  }
}

void abandonTransaction(Connection& c) noexcept {
  try {
    // query_only is switched off first so that later writes on this connection are not refused.
    // Both errors are swallowed so the body's own exception is the one rethrown.
    c.execute("PRAGMA query_only = 0");
  } catch (...) {
  }
  // ROLLBACK is sent only while a transaction is still open, since SQLite may already have ended
  // it.
  if (sqlite3_get_autocommit(c.raw()) == 0) {
    try {
      c.execute("ROLLBACK");
    } catch (...) {
    }
  }
}

void endReadAfterFailure(Connection& c) noexcept {
  // query_only stays on because this connection is query-only for good.
  if (sqlite3_get_autocommit(c.raw()) == 0) {
    try {
      c.execute("ROLLBACK");
    } catch (...) {
    }
  }
}

}  // namespace detail

}  // namespace orvane::sqlite
