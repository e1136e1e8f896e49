#pragma once

// Failures of writing a file manager's thumbnail.

#include <string>
#include <exception>

namespace orvane::fileprovider::host {

class ThumbnailError : public std::exception {
 public:
  enum class Kind {
    undecodable,   // the image bytes are no image this host can read, or one too big to decode
    notAbsolute,   // a file's path was relative, so it has no file URI
    writeFailed,   // the cache folder or file could not be made; osError holds errno
  };

  static ThumbnailError undecodable(std::string detail) { return {Kind::undecodable, std::move(detail), 0}; }
  static ThumbnailError notAbsolute(const std::string& path) {
    return {Kind::notAbsolute, "not an absolute path: " + path, 0};
  }
  static ThumbnailError writeFailed(std::string detail, int osError) {
    return {Kind::writeFailed, std::move(detail), osError};
  }

  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
  int osError;

 private:
  ThumbnailError(Kind kind, std::string detail, int osError)
      : kind(kind), detail(std::move(detail)), osError(osError) {}
};

}  // namespace orvane::fileprovider::host
