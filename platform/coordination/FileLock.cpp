/*
 * The constructor opens or creates the lock file and takes a flock on it. Its FileLockError tells
 * open failures, a held lock and other lock failures apart. Closing the descriptor in the
 * destructor releases the lock.
 */
#include "platform/coordination/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::coordination {

FileLockError::FileLockError(Kind k, int e, std::string d) : kind(k), error(e), detail(std::move(d)) {}

FileLock::FileLock(const std::filesystem::path& lockFile, Mode mode, Wait wait) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    const int e = errno;
    throw FileLockError(FileLockError::Kind::openFailed, e, "cannot open " + lockFile.string() + ": " + std::strerror(e));
  }
  int rc;
  // A flock interrupted by a signal is retried, so EINTR never surfaces as lockFailed.
  do {
    rc = ::flock(fd_, (mode == Mode::exclusive ? LOCK_EX : LOCK_SH) | (wait == Wait::never ? LOCK_NB : 0));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd_);
    // With LOCK_NB, a lock held elsewhere fails with EWOULDBLOCK, which is reported as held; the
    // descriptor is closed first.
    if (e == EWOULDBLOCK) throw FileLockError(FileLockError::Kind::held, e, lockFile.string() + " is held by another holder");
    throw FileLockError(FileLockError::Kind::lockFailed, e, "cannot lock " + lockFile.string() + ": " + std::strerror(e));
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace orvane::coordination
