/*
 * Supplies POSIX file helpers for the benchmarks. FileDescriptor opens a file, throws on failure
 * and closes it on destruction. readToEnd counts bytes until end of file. writeRandomFile fills a
 * file with splitmix64 output in 8 MiB chunks. Failures throw std::runtime_error carrying
 * strerror(errno).
 */
#include "BenchFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::bench {
namespace {

// 8 << 20 bytes is 8 MiB.
constexpr std::size_t kWriteChunk = std::size_t{8} << 20;

[[noreturn]] void failWithErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

FileDescriptor::FileDescriptor(const std::filesystem::path& path, int flags)
    : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {
  if (fd_ < 0) failWithErrno("cannot open " + path.string());
}

FileDescriptor::~FileDescriptor() { ::close(fd_); }

std::int64_t readToEnd(int fd, std::span<char> buffer) {
  std::int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // An interrupted read is retried. The bytes read are only counted, never kept.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWithErrno("read");
    if (n == 0) return total;
    total += n;
  }
}

void writeRandomFile(const std::filesystem::path& path, std::int64_t size) {
  FileDescriptor file(path, O_WRONLY | O_CREAT | O_TRUNC);
  // The buffer is refilled from the running state on each pass, so successive chunks differ.
  std::vector<std::uint64_t> buffer(kWriteChunk / sizeof(std::uint64_t));
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::int64_t written = 0; written < size;) {
    for (auto& word : buffer) {
      std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
    }
    const char* bytes = reinterpret_cast<const char*>(buffer.data());
    // The last chunk may be short. Example: a 10 MiB size writes 8 MiB, then the first 2 MiB of
    // the next buffer. A size of zero writes nothing and leaves the file truncated.
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(size - written, kWriteChunk));
    std::size_t left = chunk;
    while (left > 0) {
      const ssize_t n = ::write(file.get(), bytes + (chunk - left), left);
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write is treated as failure rather than retried.
      if (n <= 0) failWithErrno("cannot write " + path.string());
      left -= static_cast<std::size_t>(n);
    }
    written += static_cast<std::int64_t>(chunk);
  }
}

}  // namespace orvane::bench
