#include "kit/sync/SyncDatabase.h"

#include "kit/client/KitInfo.h"
#include "kit/sync/MirrorSchema.h"
#include "platform/container/Container.h"
#include "platform/coordination/FileLock.h"

namespace orvane {
namespace {

constexpr int kPersistentWALControl = SQLITE_FCNTL_PERSIST_WAL;
constexpr auto kBusyTimeout = std::chrono::seconds(5);

void prepareConnection(sqlite::Connection& c) {
  c.execute("PRAGMA journal_mode = WAL");
  int persist = 1;
  const int rc = sqlite3_file_control(c.raw(), "main", kPersistentWALControl, &persist);
  if (rc != SQLITE_OK) throw SyncDatabaseError::persistentWALUnavailable(rc);
  // Without a limit the log keeps the size of its longest stretch between checkpoint restarts
  // for good. The automatic checkpoint restarts it at about 4 MiB (1,000 pages), and an ingest
  // page adds a few MiB at most, so ordinary use never reaches this limit and the file is not
  // truncated and grown again on every cycle; a log that grew past it (a long read in the other
  // program holding back the checkpoint) shrinks back at the first commit after the restart.
  c.execute("PRAGMA journal_size_limit = " + std::to_string(SyncDatabase::walSizeLimit));
}

}  // namespace

SyncDatabaseError SyncDatabaseError::persistentWALUnavailable(std::int64_t code) {
  SyncDatabaseError e(Kind::persistentWALUnavailable);
  e.code = code;
  return e;
}

const char* SyncDatabaseError::what() const noexcept {
  switch (kind) {
    case Kind::persistentWALUnavailable: return "the database refused a persistent write-ahead log";
    case Kind::missingAppGroupContainer: return "no application-group container";
    case Kind::coordinatedOpenFailed: return "the coordinated open did not run";
    case Kind::secureStoreUnavailable: return "no secure store for a transfer draft's password";
  }
  return "database error";
}

std::filesystem::path SyncDatabase::appGroupURL() {
  auto directory = container::createGroupContainer(OrvaneIdentifiers::appGroup);
  if (!directory) throw SyncDatabaseError::missingAppGroupContainer();
  return *directory / fileName;
}

SyncDatabase::SyncDatabase(std::unique_ptr<sqlite::Database> database, WallClock clock,
                           std::shared_ptr<keychain::SecureStore> draftSecrets)
    : database_(std::move(database)), clock_(std::move(clock)), draftSecrets_(std::move(draftSecrets)) {}

SyncDatabase::SyncDatabase(const std::filesystem::path& path, WallClock clock,
                           std::shared_ptr<keychain::SecureStore> draftSecrets)
    : clock_(std::move(clock)), draftSecrets_(std::move(draftSecrets)) {
  std::optional<sqlite::Connection> opened;
  {
    // The coordinator's own failure (the lock file) leaves before the accessor runs.
    coordination::FileLock lock(path.string() + ".lock", coordination::FileLock::Mode::exclusive);
    sqlite::OpenOptions options;
    options.busyTimeout = kBusyTimeout;
    options.prepare = prepareConnection;
    sqlite::Connection connection = sqlite::Connection::open(path, options);
    sqlite::migrate(connection, MirrorSchema::migrations());
    opened.emplace(std::move(connection));
  }
  if (!opened) throw SyncDatabaseError::coordinatedOpenFailed();
  // Reads get a connection of their own, opened once the file is in WAL mode and up to date.
  sqlite::OpenOptions readOptions;
  readOptions.busyTimeout = kBusyTimeout;
  readOptions.readOnly = true;
  database_ = std::make_unique<sqlite::Database>(std::move(*opened), sqlite::Connection::open(path, readOptions));
}

std::unique_ptr<SyncDatabase> SyncDatabase::inMemory(WallClock clock,
                                                     std::shared_ptr<keychain::SecureStore> draftSecrets) {
  sqlite::Connection connection = sqlite::Connection::openInMemory();
  sqlite::migrate(connection, MirrorSchema::migrations());
  return std::unique_ptr<SyncDatabase>(new SyncDatabase(std::make_unique<sqlite::Database>(std::move(connection)),
                                                        std::move(clock), std::move(draftSecrets)));
}

}  // namespace orvane
