/*
 * Hashes a file with SHA-256 by streaming it through one buffer of pieceSize bytes, reused for
 * every read. ReadHandle owns the descriptor, so the file is closed on every exit, a throw in the
 * middle of reading included.
 */
#include "kit/writeback/ContentHasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/crypto/Crypto.h"

namespace orvane::ContentHasher {

namespace {

class ReadHandle {
 public:
  // O_CLOEXEC keeps the descriptor from passing into child processes through exec.
  explicit ReadHandle(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) {
      // errno is saved first, because building the message can make further calls that change it.
      const int e = errno;
      throw FileReadError(FileReadError::Kind::openFailed, file, e,
                          "cannot open " + file.string() + ": " + std::strerror(e));
    }
    // Only a hint for read-ahead; hashing is correct without it.
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~ReadHandle() { (void)::close(fd_); }  // nothing was written, so a close failure loses nothing
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string sha256(const std::filesystem::path& file) {
  ReadHandle handle(file);
  crypto::Sha256 hash;
  // The buffer is left uninitialised; only the n bytes that each read fills are hashed.
  const auto piece = std::make_unique_for_overwrite<std::byte[]>(pieceSize);
  for (;;) {
    const ssize_t n = ::read(handle.fd(), piece.get(), pieceSize);
    if (n < 0) {
      const int e = errno;
      // A read interrupted by a signal is retried rather than reported.
      if (e == EINTR) continue;
      throw FileReadError(FileReadError::Kind::readFailed, file, e,
                          "cannot read " + file.string() + ": " + std::strerror(e));
    }
    // Zero bytes means end of file. An empty file yields the digest of no bytes.
    if (n == 0) break;
    hash.update(piece.get(), static_cast<std::size_t>(n));
  }
  return crypto::hexLower(hash.finish());
}

}  // namespace orvane::ContentHasher
