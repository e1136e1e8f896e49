/*
 * Applies each migration not yet recorded in the migrations table, in the given order. Each runs
 * in its own immediate transaction, together with the row that records it. The applied identifiers
 * are read once, before the loop. A failure abandons that migration's transaction and rethrows,
 * while earlier migrations stay committed.
 */
#include "platform/sqlite/Migrator.h"

#include <algorithm>

namespace orvane::sqlite {

std::vector<std::string> appliedMigrations(Connection& connection) {
  std::vector<std::string> out;
  // No ORDER BY, so the identifiers come back in no set order.
  Statement s = connection.prepare(std::string("SELECT identifier FROM ") + kMigrationsTable);
  while (s.step()) out.push_back(s.text(0));
  return out;
}

void migrate(Connection& connection, const std::vector<Migration>& migrations) {
  // The table is created first, so the SELECT also works on a fresh database.
  connection.execute(std::string("CREATE TABLE IF NOT EXISTS ") + kMigrationsTable +
                     " (identifier TEXT NOT NULL PRIMARY KEY)");
  const std::vector<std::string> applied = appliedMigrations(connection);
  for (const Migration& m : migrations) {
    if (std::find(applied.begin(), applied.end(), m.identifier) != applied.end()) continue;
    // IMMEDIATE takes the write lock at BEGIN rather than at the first write.
    connection.execute("BEGIN IMMEDIATE TRANSACTION");
    try {
      m.apply(connection);
      // Recorded in the same transaction, so a migration and its record commit together.
      connection.run(std::string("INSERT INTO ") + kMigrationsTable + " (identifier) VALUES (?)", m.identifier);
      connection.execute("COMMIT");
    } catch (...) {
      detail::abandonTransaction(connection);
      throw;
    }
  }
}

}  // namespace orvane::sqlite
