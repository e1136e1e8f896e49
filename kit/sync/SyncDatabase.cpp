#include "kit/sync/SyncDatabase.h"

#include "kit/client/KitInfo.h"
#include "kit/sync/MirrorSchema.h"
#include "platform/container/Container.h"
#include "platform/coordination/FileLock.h"

namespace orvane {
namespace {

constexpr int kPersistentWALControl = SQLITE_FCNTL_PERSIST_WAL;

void prepareConnection(sqlite::Connection& c) {
  c.execute("PRAGMA journal_mode = WAL");
  int persist = 1;
  const int rc = sqlite3_file_control(c.raw(), "main", kPersistentWALControl, &persist);
  if (rc != SQLITE_OK) throw SyncDatabaseError::persistentWALUnavailable(rc);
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
    options.busyTimeout = std::chrono::seconds(5);
    options.prepare = prepareConnection;
    sqlite::Connection connection = sqlite::Connection::open(path, options);
    sqlite::migrate(connection, MirrorSchema::migrations());
    opened.emplace(std::move(connection));
  }
  if (!opened) throw SyncDatabaseError::coordinatedOpenFailed();
  database_ = std::make_unique<sqlite::Database>(std::move(*opened));
}

std::unique_ptr<SyncDatabase> SyncDatabase::inMemory(WallClock clock,
                                                     std::shared_ptr<keychain::SecureStore> draftSecrets) {
  sqlite::Connection connection = sqlite::Connection::openInMemory();
  sqlite::migrate(connection, MirrorSchema::migrations());
  return std::unique_ptr<SyncDatabase>(new SyncDatabase(std::make_unique<sqlite::Database>(std::move(connection)),
                                                        std::move(clock), std::move(draftSecrets)));
}

}  // namespace orvane
