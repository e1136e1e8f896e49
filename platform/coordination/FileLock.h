#pragma once

// File coordination between processes: an advisory lock (flock) on a sidecar file, held for the
// lifetime of the object. Both programs take it around work that must not interleave.

#include <exception>
#include <filesystem>
#include <string>

namespace orvane::coordination {

class FileLockError : public std::exception {
 public:
  enum class Kind {
    openFailed,  // the lock file could not be opened or created
    lockFailed,  // flock refused
    held,        // another holder has the lock and the caller chose not to wait
  };
  FileLockError(Kind kind, int error, std::string detail);
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  int error;  // errno
  std::string detail;
};

class FileLock {
 public:
  enum class Mode { shared, exclusive };
  enum class Wait { untilHeld, never };

  // Creates the lock file when missing and blocks until the lock is held; with Wait::never it
  // throws `held` at once instead of blocking.
  FileLock(const std::filesystem::path& lockFile, Mode mode, Wait wait = Wait::untilHeld);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace orvane::coordination
