#pragma once

// A thin layer over SQLite's C API: connections, prepared statements with bound parameters,
// transactions, and reading and writing records through their field tables. No value is ever
// spliced into SQL text.

#include <sqlite3.h>

#include <array>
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
#include <tuple>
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
  // Binds text without a copy: the caller keeps it alive and unchanged until the statement is reset.
  void bindBorrowed(int index, std::string_view text);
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
// that the record requires fails with Kind::decoding, and so does a field without a column.
template <record::HasFields T>
T readRecord(const Statement& s);

// Where each field of T sits among a statement's result columns, matched by name once so that
// the rows read after it need no further matching. Valid for the statement it was made from.
template <record::HasFields T>
class ColumnMap {
 public:
  explicit ColumnMap(const Statement& s);
  // The current row, as readRecord reads it.
  T read(const Statement& s) const;

 private:
  static constexpr std::size_t fieldCount = std::tuple_size_v<decltype(T::fields())>;
  std::array<int, fieldCount> columns_{};  // -1: no column of that name
};

// Steps through the remaining rows and appends each as a record (matching columns once).
// expected: how many rows to make room for, when known.
template <record::HasFields T>
void readRecords(Statement& s, std::vector<T>& out, std::size_t expected = 0);

// How bindRecord hands text to SQLite: copied, or borrowed (Statement::bindBorrowed), which asks
// the caller to keep the record alive and unchanged until the statement is reset.
enum class TextBinding { copied, borrowed };

// Binds every field of a record, in field order, starting at parameter `first`.
template <record::HasFields T>
void bindRecord(Statement& s, const T& value, int first = 1, TextBinding text = TextBinding::copied);

// "INSERT OR REPLACE INTO table (c1, c2, ...) VALUES (?, ?, ...)" from the record's field table.
template <record::HasFields T>
std::string insertOrReplaceSQL(std::string_view table);
// The same as a plain insert: an existing key fails with the constraint error.
template <record::HasFields T>
std::string insertSQL(std::string_view table);

struct OpenOptions {
  std::chrono::milliseconds busyTimeout{5000};
  // Opens an existing file for reading only, with query_only on: no statement can change it.
  bool readOnly = false;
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
  Statement& cached(std::string_view sql);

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

  // Well under SQLite's default limit of 32,766 variables, leaving room for other parameters.
  static constexpr std::size_t chunkSize = 500;
  // Runs body(ids) for the ids in chunks of at most chunkSize.
  static void forEachChunk(const std::vector<std::string>& ids,
                           const std::function<void(const std::vector<std::string>&)>& body);
  // "?, ?, ?" for n parameters.
  static std::string placeholders(std::size_t n);
  // Runs `head (?, ?, ...)` over ids in chunks that fit the parameter limit. The IN lists vary in
  // length, so these statements are prepared per chunk rather than cached.
  void runForIds(std::string_view head, const std::vector<std::string>& ids);

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  template <class... Args>
  Statement& prepareForArgs(std::string_view sql, const Args&... args) {
    Statement& s = cached(sql);
    s.bindAll(args...);
    return s;
  }

  sqlite3* db_;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
};

// How many statements of a write body change the database. One statement is atomic in SQLite by
// itself, so a write that changes the database with at most one statement needs no savepoint when it
// joins a batch; reads before that statement do not count.
enum class WriteScope { oneStatement, severalStatements };

// One connection for writes and the lock that lets one transaction at a time run on it. A handle
// on a file may have a second, read-only connection with its own lock: reads then run there, so
// under WAL a read never waits behind a write, not even one waiting for another process's lock.
// The two locks are never held together by one thread: a read inside a batch joins the batch's
// connection, and any other operation inside an operation's body is refused.
class Database {
 public:
  // Everything on one connection (an in-memory database, which no second connection can see).
  explicit Database(Connection connection) : connection_(std::move(connection)) {}
  // Writes on writer, reads on reader; both open on the same file.
  Database(Connection writer, Connection reader) : connection_(std::move(writer)), reader_(std::move(reader)) {}

  // BEGIN DEFERRED in query-only mode. Inside a batch on the same thread, it joins the batch
  // and sees its uncommitted writes.
  template <class Body>
  auto read(Body&& body) -> decltype(body(std::declval<Connection&>()));
  // BEGIN IMMEDIATE; all or nothing.
  template <class Body>
  auto write(Body&& body, WriteScope scope = WriteScope::severalStatements)
      -> decltype(body(std::declval<Connection&>()));

  // One IMMEDIATE transaction in which the calling thread's reads and writes join instead of
  // starting their own; each joined write stays all or nothing (in a savepoint when it changes the
  // database with several statements). Many small operations then share one commit.
  // When SQLite rolls the whole transaction back by itself (a full disk, an I/O error, no memory),
  // the batch is lost: that step and every later step that joins it throw Kind::transactionLost
  // without touching the connection, so nothing after the rollback is saved, and batch() throws
  // that error even when the body swallowed it.
  template <class Body>
  auto batch(Body&& body) -> decltype(body());

 private:
  class Scope;
  class ReadScope;
  bool joinsBatch() const { return batching_ && owner_ == std::this_thread::get_id(); }
  template <class Body>
  auto joined(Body& body, bool savepoint) -> decltype(body(std::declval<Connection&>()));
  // Throws the batch's loss when its transaction is gone.
  void requireLiveBatch();
  // Records that the batch's transaction is gone, caused by failure (may be null), and throws.
  [[noreturn]] void loseBatch(std::exception_ptr failure);

  // The reader is declared last so that it closes first: the writer, closing last, can then
  // checkpoint the log.
  Connection connection_;
  std::optional<Connection> reader_;

  std::mutex mutex_;  // guards connection_
  // Read without the lock by threads asking whether they already hold it.
  std::atomic<std::thread::id> owner_;
  std::atomic<bool> batching_ = false;
  // Touched only by the thread that holds mutex_: why the running batch's transaction ended.
  std::optional<SQLiteError> lost_;

  std::mutex readMutex_;  // guards reader_
  std::atomic<std::thread::id> readOwner_;  // the thread holding readMutex_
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
ColumnMap<T>::ColumnMap(const Statement& s) {
  const int count = s.columnCount();
  std::size_t index = 0;
  record::forEachField<T>([&](const auto& f) {
    // SELECT * gives the columns in field order; any other order is matched by name.
    const int expected = static_cast<int>(index);
    int found = -1;
    if (expected < count && s.columnName(expected) == f.key) {
      found = expected;
    } else {
      for (int c = 0; c < count && found < 0; ++c) {
        if (s.columnName(c) == f.key) found = c;
      }
    }
    columns_[index++] = found;
  });
}

template <record::HasFields T>
T ColumnMap<T>::read(const Statement& s) const {
  T out{};
  std::size_t index = 0;
  record::forEachField<T>([&](const auto& f) {
    const int column = columns_[index++];
    if (column < 0) throw SQLiteError(SQLiteError::Kind::decoding, 0, "missing column " + std::string(f.key));
    detail::readValue(s, column, out.*(f.member), f.key);
  });
  return out;
}

template <record::HasFields T>
T readRecord(const Statement& s) {
  return ColumnMap<T>(s).read(s);
}

template <record::HasFields T>
void readRecords(Statement& s, std::vector<T>& out, std::size_t expected) {
  out.reserve(out.size() + expected);
  if (!s.step()) return;
  const ColumnMap<T> columns(s);
  do {
    out.push_back(columns.read(s));
  } while (s.step());
}

namespace detail {
template <class V>
void bindField(Statement& s, int index, const V& value, TextBinding text) {
  if constexpr (std::is_same_v<V, std::string>) {
    text == TextBinding::borrowed ? s.bindBorrowed(index, value) : s.bind(index, value);
  } else if constexpr (record::isOptional<V>) {
    if (value) {
      bindField(s, index, *value, text);
    } else {
      s.bind(index, std::nullopt);
    }
  } else {
    s.bind(index, value);
  }
}
}  // namespace detail

template <record::HasFields T>
void bindRecord(Statement& s, const T& value, int first, TextBinding text) {
  int index = first;
  record::forEachField<T>([&](const auto& f) { detail::bindField(s, index++, value.*(f.member), text); });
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

namespace detail {
inline void refuseNested(const std::atomic<std::thread::id>& writer, const std::atomic<std::thread::id>& reader) {
  const auto self = std::this_thread::get_id();
  if (writer == self || reader == self) {
    throw SQLiteError(SQLiteError::Kind::nestedTransaction, 0, "a transaction is already running on this handle");
  }
}
}  // namespace detail

// Holds the connection's lock for one transaction and refuses a nested one on the same thread.
class Database::Scope {
 public:
  explicit Scope(Database& db) : db_(db) {
    detail::refuseNested(db.owner_, db.readOwner_);
    lock_ = std::unique_lock(db.mutex_);
    db.owner_ = std::this_thread::get_id();
  }
  ~Scope() { db_.owner_ = std::thread::id(); }

 private:
  Database& db_;
  std::unique_lock<std::mutex> lock_;
};

// The same for the reader's connection.
class Database::ReadScope {
 public:
  explicit ReadScope(Database& db) : db_(db) {
    detail::refuseNested(db.owner_, db.readOwner_);
    lock_ = std::unique_lock(db.readMutex_);
    db.readOwner_ = std::this_thread::get_id();
  }
  ~ReadScope() { db_.readOwner_ = std::thread::id(); }

 private:
  Database& db_;
  std::unique_lock<std::mutex> lock_;
};

// How many times a write asks for the write lock, each time waiting up to the connection's busy
// timeout, before it fails with SQLITE_BUSY: a burst of another process's writes can hold the lock
// past one timeout.
inline constexpr int writeLockAttempts = 6;

namespace detail {

// BEGIN IMMEDIATE, asked again while another connection holds the write lock. Nothing of the
// transaction has run when it is refused, so asking again is safe.
void beginWrite(Connection& c);
// Ends a transaction that failed: query_only off, then ROLLBACK, neither allowed to mask the
// body's own error.
void abandonTransaction(Connection& c) noexcept;
// Ends a failed read on a query-only connection, leaving query_only on.
void endReadAfterFailure(Connection& c) noexcept;

template <class Body>
auto transact(Connection& c, bool readOnly, Body& body) -> decltype(body(c)) {
  readOnly ? c.execute("BEGIN DEFERRED TRANSACTION") : beginWrite(c);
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

// A read on a connection that is query-only for good: nothing to switch on and off.
template <class Body>
auto readOnlyTransaction(Connection& c, Body& body) -> decltype(body(c)) {
  c.execute("BEGIN DEFERRED TRANSACTION");
  try {
    if constexpr (std::is_void_v<decltype(body(c))>) {
      body(c);
      c.execute("COMMIT");
    } else {
      auto result = body(c);
      c.execute("COMMIT");
      return result;
    }
  } catch (...) {
    endReadAfterFailure(c);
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
    // A transaction that SQLite already rolled back has no savepoint left to return to.
    if (sqlite3_get_autocommit(c.raw()) == 0) {
      try {
        c.execute("ROLLBACK TO joined_write");
        c.execute("RELEASE joined_write");
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace detail

template <class Body>
auto Database::joined(Body& body, bool savepoint) -> decltype(body(std::declval<Connection&>())) {
  requireLiveBatch();
  try {
    if constexpr (std::is_void_v<decltype(body(connection_))>) {
      savepoint ? detail::withinSavepoint(connection_, body) : body(connection_);
      requireLiveBatch();
    } else {
      auto result = savepoint ? detail::withinSavepoint(connection_, body) : body(connection_);
      requireLiveBatch();
      return result;
    }
  } catch (...) {
    if (!lost_ && sqlite3_get_autocommit(connection_.raw()) != 0) loseBatch(std::current_exception());
    throw;
  }
}

template <class Body>
auto Database::read(Body&& body) -> decltype(body(std::declval<Connection&>())) {
  if (joinsBatch()) return joined(body, false);
  if (reader_) {
    ReadScope scope(*this);
    return detail::readOnlyTransaction(*reader_, body);
  }
  Scope scope(*this);
  return detail::transact(connection_, true, body);
}

template <class Body>
auto Database::write(Body&& body, WriteScope scope) -> decltype(body(std::declval<Connection&>())) {
  if (joinsBatch()) return joined(body, scope == WriteScope::severalStatements);
  Scope lock(*this);
  return detail::transact(connection_, false, body);
}

template <class Body>
auto Database::batch(Body&& body) -> decltype(body()) {
  Scope scope(*this);
  lost_.reset();
  batching_ = true;
  struct EndBatch {
    std::atomic<bool>& flag;
    ~EndBatch() { flag = false; }
  } endBatch{batching_};
  auto whole = [&](Connection&) {
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        requireLiveBatch();
      } else {
        auto result = body();
        requireLiveBatch();
        return result;
      }
    } catch (...) {
      if (lost_) throw *lost_;
      throw;
    }
  };
  return detail::transact(connection_, false, whole);
}

}  // namespace orvane::sqlite
