#pragma once

// How the replica's records map to its tables: the schema, the column list the item queries
// read, and the byte-string and time columns the generic statement layer has no binding for.
// Internal to the replica's .cpp files.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/fileprovider/host/Replica.h"
#include "platform/sqlite/Migrator.h"
#include "platform/sqlite/SQLite.h"

namespace orvane::fileprovider::host::rows {

// now: the root's first-seen time when the schema is made.
std::vector<sqlite::Migration> migrations(std::chrono::system_clock::time_point now);

// The columns readItem expects, in its order, for "SELECT <itemColumns> FROM items ...".
inline constexpr std::string_view itemColumns =
    "inode, identifier, parent_identifier, parent_inode, filename, is_folder, content_type, size, "
    "content_version, metadata_version, capabilities, content_policy, decorations, trashed, content_seen_at";

ReplicaItem readItem(const sqlite::Statement& s);
// The item row with this inode, read on c.
std::optional<ReplicaItem> findItem(sqlite::Connection& c, Inode inode);
// Writes every field of the item into its row, replacing what was there.
void writeItem(sqlite::Connection& c, const ReplicaItem& item);
// Binds the item's fields, in itemColumns' order, to parameters 1 to 15.
void bindItem(sqlite::Statement& s, const ReplicaItem& item);

void bindBytes(sqlite::Statement& s, int index, const Bytes& bytes);
Bytes readBytes(const sqlite::Statement& s, int column);

std::int64_t storedTime(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point readTime(const sqlite::Statement& s, int column);

}  // namespace orvane::fileprovider::host::rows
