#pragma once

// An instance's thumbnail cache on disk: one file per thumbnail, named by its key, holding the
// image bytes exactly as downloaded, in "Caches/thumbnails" of the application-group container.
// Without a container the cache is disabled: reads miss, writes do nothing. A key that is not a
// plain file name (empty, ".", "..", or holding "/" or NUL) never reaches the disk.
//
// Safe from any thread: every write goes to a temporary file that replaces the entry at once.

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::extension {

class ThumbnailCache {
 public:
  // Creates the folder (a failure is ignored; later writes then fail silently).
  ThumbnailCache();

  const std::optional<std::filesystem::path>& directoryURL() const { return directory_; }

  std::optional<std::string> data(const std::string& key) const;
  // A failed write is ignored.
  void store(const std::string& key, const std::string& data) const;

 private:
  std::optional<std::filesystem::path> entry(const std::string& key) const;

  std::optional<std::filesystem::path> directory_;
};

}  // namespace orvane::extension
