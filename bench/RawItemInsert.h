#pragma once

// The floor the kit's mirror writes are measured against: the same item rows inserted into the
// same schema with plain SQLite prepared statements, one transaction per page.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "kit/sync/SyncItem.h"

namespace orvane::bench {

// Creates the mirror schema in a fresh file at path, then inserts the items page by page.
// Returns the seconds spent inserting.
double rawInsert(const std::filesystem::path& path, const std::vector<SyncItem>& items, std::size_t pageSize);

}  // namespace orvane::bench
