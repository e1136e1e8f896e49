#pragma once

// An instance's thumbnail cache on disk: one file per thumbnail, named by its key, holding the
// image bytes exactly as downloaded, in "Caches/thumbnails" of the application-group container.
// Without a container the cache is disabled: reads miss, writes do nothing. A key that is a plain
// file name names its file as it is; any other key (empty, ".", "..", holding "/" or NUL, or longer
// than a file name may be) is stored as "sha256-" and the key's SHA-256 in hex, so nothing is ever
// read or written outside the folder.
//
// Safe from any thread: every write goes to a temporary file that replaces the entry at once.

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::extension {

class ThumbnailCache {
 public:
  // In the application-group container. Creates the folder (a failure is ignored; later writes
  // then fail silently).
  ThumbnailCache();
  // In the given container; none disables the cache. Logs the disabled line when it is.
  explicit ThumbnailCache(std::optional<std::filesystem::path> container);

  const std::optional<std::filesystem::path>& directoryURL() const { return directory_; }

  std::optional<std::string> data(const std::string& key) const;
  // A failed write is ignored.
  void store(const std::string& key, const std::string& data) const;

 private:
  // The entry's file name for a key.
  static std::string fileName(const std::string& key);
  std::optional<std::filesystem::path> entry(const std::string& key) const;

  std::optional<std::filesystem::path> directory_;
};

}  // namespace orvane::extension
