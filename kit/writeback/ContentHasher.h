#pragma once

// The SHA-256 digest of a local file's contents as 64 lower-case hex digits: what the mirror
// keeps as an item's base content digest, to tell whether a file still holds the bytes last
// downloaded or uploaded. The digest never leaves the device.

#include <cstddef>
#include <filesystem>
#include <string>

#include "kit/writeback/FileReadError.h"

namespace orvane::ContentHasher {

// Files of several GiB are hashed; memory stays at one piece of this size whatever the file's.
inline constexpr std::size_t pieceSize = 4 * 1024 * 1024;

// Reads the file in pieces on the calling thread. Throws FileReadError when the file cannot be
// opened or a read fails (no partial digest is ever returned); crypto::CryptoError when the
// digest itself fails.
std::string sha256(const std::filesystem::path& file);

}  // namespace orvane::ContentHasher
