#pragma once

// One defaults file on disk, shared by both programs.
//
// Readers open the file with no lock: writers only ever rename a complete file over it, so a reader
// sees either the old file or the new one, never part of one. Writers serialise on an flock held on
// the sidecar "<file>.lock", which is kept (removing it would let two writers lock different files).

#include <filesystem>
#include <functional>

#include "platform/json/JSON.h"

namespace orvane::defaults::file {

// The file's object; a missing, unreadable or corrupt file (anything but a JSON object) reads as {}.
json::Value readObject(const std::filesystem::path& file);

// Under the lock: reads the object, lets change edit it, then writes it to a temporary file in the
// same directory, fsyncs it and renames it over the file. Missing directories are created with
// mode 0700 and the file has mode 0600. Throws DefaultsError; the file is then left as it was.
void update(const std::filesystem::path& file, const std::function<void(json::Value& object)>& change);

}  // namespace orvane::defaults::file
