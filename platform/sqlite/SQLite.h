#pragma once

// A thin layer over SQLite's C API: connections, prepared statements with bound parameters,
// transactions, and reading and writing records through their field tables. No value is ever
// spliced into SQL text.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/record/Fields.h"
#include "platform/sqlite/SQLiteError.h"

namespace orvane::sqlite {

class Connection;

// A prepared statement. Parameters are bound by position, starting at 1.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  ~Statement();

  void bind(int index, std::nullopt_t);
  void bind(int index, std::string_view text);
  void bind(int index, const std::string& text) { bind(index, std::string_view(text)); }
  void bind(int index, const char* text) { bind(index, std::string_view(text)); }
  void bind(int index, std::int64_t value);
  void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  void bind(int index, double value);
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value) {
      bind(index, *value);
    } else {
      bind(index, std::nullopt);
    }
  }

  template <class... Args>
  Statement& bindAll(const Args&... args) {
    int index = 1;
    (bind(index++, args), ...);
    return *this;
  }

  // Advances to the next row; false when done.
  bool step();
  // Runs to completion, ignoring rows.
  void run();
  void reset();

  int columnCount() const;
  std::string_view columnName(int column) const;
  bool isNull(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Resets a cached statement when the scope ends, so one left mid-result never keeps its read open
// past the transaction.
class ResetOnExit {
 public:
  explicit ResetOnExit(Statement& statement) : statement_(statement) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() { statement_.reset(); }

 private:
  Statement& statement_;
};

// Reads the current row into a record, matching columns to fields by name. A NULL in a column
// that the record requires fails with Kind::decoding.
template <record::HasFields T>
T readRecord(const Statement& s);

// Binds every field of a record, in field order, starting at parameter `first`.
template <record::HasFields T>
void bindRecord(Statement& s, const T& value, int first = 1);

// "INSERT OR REPLACE INTO table (c1, c2, ...) VALUES (?, ?, ...)" from the record's field table.
template <record::HasFields T>
std::string insertOrReplaceSQL(std::string_view table);
// The same as a plain insert: an existing key fails with the constraint error.
template <record::HasFields T>
std::string insertSQL(std::string_view table);

struct OpenOptions {
  std::chrono::milliseconds busyTimeout{5000};
  // Runs once right after the connection is opened, before anything else uses it.
  std::function<void(Connection&)> prepare;
};

class Connection {
 public:
  static Connection open(const std::filesystem::path& path, const OpenOptions& options);
  static Connection openInMemory();

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  ~Connection();

  // Runs SQL without parameters (schema statements, pragmas).
  void execute(std::string_view sql);
  Statement prepare(std::string_view sql);
  // A statement prepared once per connection and reset for each use. Finish with one before
  // asking for the same SQL again.
  Statement& cached(const std::string& sql);

  template <class... Args>
  void run(std::string_view sql, const Args&... args) {
    prepareForArgs(sql, args...).run();
  }

  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;
  sqlite3* raw() const { return db_; }

  // Updates every non-key column of the row whose key columns equal the record's. Throws
  // Kind::recordNotFound when no row has that key.
  template <record::HasFields T>
  void updateWholeRow(std::string_view table, const T& value, std::initializer_list<std::string_view> keyColumns);

  // Runs body(ids) for the ids in chunks small enough for SQLite's variable limit.
  static void forEachChunk(const std::vector<std::string>& ids,
                           const std::function<void(const std::vector<std::string>&)>& body);
  // "?, ?, ?" for n parameters.
  static std::string placeholders(std::size_t n);

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  template <class... Args>
  Statement& prepareForArgs(std::string_view sql, const Args&... args) {
    Statement& s = cached(std::string(sql));
    s.bindAll(args...);
    return s;
  }

  sqlite3* db_;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
};

// One connection and the lock that lets one transaction at a time run on it.
class Database {
 public:
  explicit Database(Connection connection) : connection_(std::move(connection)) {}

  // BEGIN DEFERRED with query_only on for the body; query_only is reset even when the body fails.
  template <class Body>
  auto read(Body&& body) -> decltype(body(std::declval<Connection&>()));
  // BEGIN IMMEDIATE; all or nothing.
  template <class Body>
  auto write(Body&& body) -> decltype(body(std::declval<Connection&>()));

  // One IMMEDIATE transaction in which the calling thread's reads and writes join instead of
  // starting their own; each joined write runs in a savepoint, so it is still all or nothing.
  // Many small operations then share one commit.
  template <class Body>
  auto batch(Body&& body) -> decltype(body());

 private:
  class Scope;
  bool joinsBatch() const { return batching_ && owner_ == std::this_thread::get_id(); }

  Connection connection_;
  std::mutex mutex_;
  // Read without the lock by threads asking whether they already hold it.
  std::atomic<std::thread::id> owner_;
  std::atomic<bool> batching_ = false;
};

[[noreturn]] void throwError(sqlite3* db, int code, std::string_view context);

// ---- implementation of the templates ----

namespace detail {

template <class T>
void readValue(const Statement& s, int column, T& out, std::string_view name) {
  if constexpr (record::isOptional<T>) {
    if (s.isNull(column)) {
      out.reset();
    } else {
      typename T::value_type v{};
      readValue(s, column, v, name);
      out = std::move(v);
    }
  } else {
    if (s.isNull(column)) {
      throw SQLiteError(SQLiteError::Kind::decoding, 0, "NULL in required column " + std::string(name));
    }
    if constexpr (std::is_same_v<T, std::string>) {
      out = s.text(column);
    } else if constexpr (std::is_same_v<T, bool>) {
      out = s.int64(column) != 0;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      out = s.int64(column);
    } else if constexpr (std::is_same_v<T, double>) {
      out = s.real(column);
    } else {
      static_assert(sizeof(T) == 0, "no column mapping for this type");
    }
  }
}

}  // namespace detail

template <record::HasFields T>
T readRecord(const Statement& s) {
  T out{};
  const int count = s.columnCount();
  int next = 0;  // columns usually come in field order: try the one after the last match first
  record::forEachField<T>([&](const auto& f) {
    if (next < count && s.columnName(next) == f.key) {
      detail::readValue(s, next, out.*(f.member), f.key);
      ++next;
      return;
    }
    for (int c = 0; c < count; ++c) {
      if (s.columnName(c) == f.key) {
        detail::readValue(s, c, out.*(f.member), f.key);
        next = c + 1;
        return;
      }
    }
    throw SQLiteError(SQLiteError::Kind::decoding, 0, "missing column " + std::string(f.key));
  });
  return out;
}

template <record::HasFields T>
void bindRecord(Statement& s, const T& value, int first) {
  int index = first;
  record::forEachField<T>([&](const auto& f) { s.bind(index++, value.*(f.member)); });
}

namespace detail {
template <record::HasFields T>
std::string insertStatement(std::string_view verb, std::string_view table) {
  std::string columns;
  std::size_t count = 0;
  record::forEachField<T>([&](const auto& f) {
    if (count++ > 0) columns += ", ";
    columns += f.key;
  });
  return std::string(verb) + " INTO " + std::string(table) + " (" + columns + ") VALUES (" +
         Connection::placeholders(count) + ")";
}
}  // namespace detail

template <record::HasFields T>
std::string insertOrReplaceSQL(std::string_view table) {
  return detail::insertStatement<T>("INSERT OR REPLACE", table);
}

template <record::HasFields T>
std::string insertSQL(std::string_view table) {
  return detail::insertStatement<T>("INSERT", table);
}

template <record::HasFields T>
void Connection::updateWholeRow(std::string_view table, const T& value,
                                std::initializer_list<std::string_view> keyColumns) {
  auto isKey = [&](std::string_view column) {
    for (auto k : keyColumns) {
      if (k == column) return true;
    }
    return false;
  };
  std::string sets;
  std::string where;
  record::forEachField<T>([&](const auto& f) {
    std::string& target = isKey(f.key) ? where : sets;
    if (!target.empty()) target += isKey(f.key) ? " AND " : ", ";
    target += std::string(f.key) + " = ?";
  });
  Statement& s = cached("UPDATE " + std::string(table) + " SET " + sets + " WHERE " + where);
  int index = 1;
  record::forEachField<T>([&](const auto& f) {
    if (!isKey(f.key)) s.bind(index++, value.*(f.member));
  });
  record::forEachField<T>([&](const auto& f) {
    if (isKey(f.key)) s.bind(index++, value.*(f.member));
  });
  s.run();
  if (changes() == 0) {
    throw SQLiteError(SQLiteError::Kind::recordNotFound, 0, "no row of " + std::string(table) + " to update");
  }
}

// Holds the connection's lock for one transaction and refuses a nested one on the same thread.
class Database::Scope {
 public:
  explicit Scope(Database& db) : db_(db) {
    if (db.owner_ == std::this_thread::get_id()) {
      throw SQLiteError(SQLiteError::Kind::nestedTransaction, 0, "a transaction is already running on this handle");
    }
    lock_ = std::unique_lock(db.mutex_);
    db.owner_ = std::this_thread::get_id();
  }
  ~Scope() { db_.owner_ = std::thread::id(); }

 private:
  Database& db_;
  std::unique_lock<std::mutex> lock_;
};

namespace detail {

// Ends a transaction that failed: query_only off, then ROLLBACK, neither allowed to mask the
// body's own error.
void abandonTransaction(Connection& c) noexcept;

template <class Body>
auto transact(Connection& c, bool readOnly, Body& body) -> decltype(body(c)) {
  c.execute(readOnly ? "BEGIN DEFERRED TRANSACTION" : "BEGIN IMMEDIATE TRANSACTION");
  try {
    if (readOnly) c.execute("PRAGMA query_only = 1");
    if constexpr (std::is_void_v<decltype(body(c))>) {
      body(c);
      if (readOnly) c.execute("PRAGMA query_only = 0");
      c.execute("COMMIT");
    } else {
      auto result = body(c);
      if (readOnly) c.execute("PRAGMA query_only = 0");
      c.execute("COMMIT");
      return result;
    }
  } catch (...) {
    abandonTransaction(c);
    throw;
  }
}

template <class Body>
auto withinSavepoint(Connection& c, Body& body) -> decltype(body(c)) {
  c.execute("SAVEPOINT joined_write");
  try {
    if constexpr (std::is_void_v<decltype(body(c))>) {
      body(c);
      c.execute("RELEASE joined_write");
    } else {
      auto result = body(c);
      c.execute("RELEASE joined_write");
      return result;
    }
  } catch (...) {
    try {
      c.execute("ROLLBACK TO joined_write");
      c.execute("RELEASE joined_write");
    } catch (...) {
    }
    throw;
  }
}

}  // namespace detail

template <class Body>
auto Database::read(Body&& body) -> decltype(body(std::declval<Connection&>())) {
  if (joinsBatch()) return body(connection_);
  Scope scope(*this);
  return detail::transact(connection_, true, body);
}

template <class Body>
auto Database::write(Body&& body) -> decltype(body(std::declval<Connection&>())) {
  if (joinsBatch()) return detail::withinSavepoint(connection_, body);
  Scope scope(*this);
  return detail::transact(connection_, false, body);
}

template <class Body>
auto Database::batch(Body&& body) -> decltype(body()) {
  Scope scope(*this);
  batching_ = true;
  struct EndBatch {
    std::atomic<bool>& flag;
    ~EndBatch() { flag = false; }
  } endBatch{batching_};
  auto whole = [&](Connection&) { return body(); };
  return detail::transact(connection_, false, whole);
}

}  // namespace orvane::sqlite
