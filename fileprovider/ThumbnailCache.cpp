/*
 * Keeps thumbnail bytes as files in a cache directory inside the app group container. The cache is
 * disabled when no container path is found. Keys map to file names directly when they are safe to
 * use as names, and otherwise to a SHA-256 name. Every unreadable or unnamed entry counts as a
 * miss. Stores write a uniquely named side file and then rename it over the entry, so readers see
 * whole files.
 */
#include "fileprovider/ThumbnailCache.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "fileprovider/ExtensionLog.h"
#include "kit/client/KitInfo.h"
#include "platform/container/Container.h"
#include "platform/crypto/Crypto.h"

namespace orvane::extension {
namespace {

// The container, made private to the user when missing (a failure to make it is ignored).
std::optional<std::filesystem::path> preparedContainer() {
  // The path stays empty when the lookup throws or finds no container, which disables the cache.
  std::optional<std::filesystem::path> container;
  try {
    container = container::groupContainerPath(OrvaneIdentifiers::appGroup);
    if (container) container::createGroupContainer(OrvaneIdentifiers::appGroup);
  } catch (const std::exception&) {
  }
  return container;
}

}  // namespace

ThumbnailCache::ThumbnailCache() : ThumbnailCache(preparedContainer()) {}

ThumbnailCache::ThumbnailCache(std::optional<std::filesystem::path> container) {
  if (!container) {
    extensionLog().notice(
        "orvane fileprovider: thumbnail cache disabled \xE2\x80\x94 could not resolve App Group container");
    return;
  }
  // A failure to create the directory is ignored; later reads then miss, and stores fail at
  // mkstemp.
  directory_ = *container / "Caches" / "thumbnails";
  std::error_code ignored;
  std::filesystem::create_directories(*directory_, ignored);
}

std::string ThumbnailCache::fileName(const std::string& key) {
  constexpr std::size_t longestName = 255;  // bytes, as Linux file systems allow
  // A key is used as-is only when non-empty, not "." or "..", at most 255 bytes and free of '/'
  // and NUL. For example, "a/b" becomes "sha256-" followed by 64 hex digits.
  const bool plain = !key.empty() && key != "." && key != ".." && key.size() <= longestName &&
                     key.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
  return plain ? key : "sha256-" + crypto::hexLower(crypto::sha256(key));
}

std::optional<std::filesystem::path> ThumbnailCache::entry(const std::string& key) const {
  // With the cache disabled, every lookup misses and every store does nothing.
  if (!directory_) return std::nullopt;
  try {
    return *directory_ / fileName(key);
  } catch (const crypto::CryptoError&) {
    return std::nullopt;  // a key that cannot be named is a miss, and is not stored
  }
}

std::optional<std::string> ThumbnailCache::data(const std::string& key) const {
  auto path = entry(key);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  // A missing or unopenable file is a miss.
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error is a miss rather than a partial thumbnail.
  if (in.bad()) return std::nullopt;
  return bytes;
}

void ThumbnailCache::store(const std::string& key, const std::string& data) const {
  auto path = entry(key);
  if (!path) return;
  // mkstemp creates the side file in the cache directory itself, so the rename below stays within
  // one file system.
  std::string side = (*directory_ / ".thumbnail-XXXXXX").string();
  int fd = ::mkstemp(side.data());
  if (fd < 0) return;
  ::close(fd);
  std::error_code error;
  {
    std::ofstream out(side, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    // A failed write removes the side file and leaves any existing entry untouched.
    if (!out) {
      std::filesystem::remove(side, error);
      return;
    }
  }
  std::filesystem::rename(side, *path, error);
  // A failed rename removes the side file so it does not accumulate.
  if (error) std::filesystem::remove(side, error);
}

}  // namespace orvane::extension
