#pragma once

// Schema migrations: each applied at most once per file, in registration order, each in its own
// IMMEDIATE transaction together with the row that records it.

#include <functional>
#include <string>
#include <vector>

#include "platform/sqlite/SQLite.h"

namespace orvane::sqlite {

struct Migration {
  std::string identifier;
  std::function<void(Connection&)> apply;
};

// The bookkeeping table: one row per applied migration.
inline constexpr const char* kMigrationsTable = "orvane_migrations";

// Applies the migrations the file has not recorded. A failing one is rolled back alone and its
// error rethrown; the ones before it stay applied.
void migrate(Connection& connection, const std::vector<Migration>& migrations);

std::vector<std::string> appliedMigrations(Connection& connection);

}  // namespace orvane::sqlite
