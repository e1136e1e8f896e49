#pragma once

// The migrations of the mirror database file, in registration order. The file format is shared
// by both programs: whichever opens the file first brings it up to date.

#include <vector>

#include "platform/sqlite/Migrator.h"

namespace orvane::MirrorSchema {

const std::vector<sqlite::Migration>& migrations();

}  // namespace orvane::MirrorSchema
