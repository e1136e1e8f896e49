#pragma once

// The file managers' shared thumbnail cache: <cache home>/thumbnails/normal (128 px) and large
// (256 px), one PNG per file named by the MD5 of the file's URI in hex, carrying the text fields
// Thumb::URI and Thumb::MTime that tell a reader whose thumbnail it is and whether it is current.
// Folders are made 0700, files 0600; a file is written beside its final name and renamed over
// it, so a reader sees the old thumbnail or the new one, never part of one. Nothing is written
// outside the size's folder.
//
// Stateless beyond the cache home; safe from any thread. store throws ThumbnailError.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::fileprovider::host {

enum class ThumbnailFolder { normal, large };

class FreedesktopThumbnails {
 public:
  // cacheHome: the folder that holds "thumbnails" ($XDG_CACHE_HOME); made when missing.
  explicit FreedesktopThumbnails(std::filesystem::path cacheHome);

  // $XDG_CACHE_HOME when it is set to an absolute path, else <home>/.cache; none without either.
  static std::optional<std::filesystem::path> cacheHomeFrom(const char* xdgCacheHome, const char* home);

  // The file URI of an absolute path, escaped as GLib and the file managers escape it: every byte
  // but letters, digits and -_.!~*'()/:@&=+$, becomes %XX (upper-case hex). Throws notAbsolute.
  static std::string fileURI(const std::filesystem::path& absolutePath);

  static int edge(ThumbnailFolder folder) { return folder == ThumbnailFolder::normal ? 128 : 256; }
  std::filesystem::path folderPath(ThumbnailFolder folder) const;
  std::filesystem::path thumbnailPath(std::string_view fileURI, ThumbnailFolder folder) const;

  // Writes the image (any format the decoder reads) as the file's thumbnail in that folder,
  // replacing what was there. mtime: the file's modification time in whole seconds.
  void store(std::string_view fileURI, std::int64_t mtime, std::string_view image, ThumbnailFolder folder) const;

  // A thumbnail exists for this URI and carries this mtime.
  bool isCurrent(std::string_view fileURI, std::int64_t mtime, ThumbnailFolder folder) const;

 private:
  const std::filesystem::path cacheHome_;
};

}  // namespace orvane::fileprovider::host
