#pragma once

// Failures of the write path's own files: the staging folder and the handles open on it. The
// extension's refusals are not these; they reach the write-back queue's callbacks as they came.

#include <cstdint>
#include <exception>
#include <string>

namespace orvane::fileprovider::host {

class StagingError : public std::exception {
 public:
  enum class Kind {
    io,             // a system call on a staging file failed; its errno is in `error`
    unknownHandle,  // no open staging handle has this number (handle in `handle`)
    noContents,     // an open found nothing to copy and was not truncating (inode in `handle`)
  };

  static StagingError io(int error, std::string detail) {
    StagingError e(Kind::io, std::move(detail));
    e.error = error;
    return e;
  }
  static StagingError unknownHandle(std::uint64_t handle) {
    StagingError e(Kind::unknownHandle, "no staging handle " + std::to_string(handle));
    e.handle = handle;
    return e;
  }

  static StagingError noContents(std::uint64_t inode) {
    StagingError e(Kind::noContents, "nothing to stage inode " + std::to_string(inode) + " from");
    e.handle = inode;
    return e;
  }

  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
  int error = 0;
  std::uint64_t handle = 0;

 private:
  StagingError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
};

}  // namespace orvane::fileprovider::host
