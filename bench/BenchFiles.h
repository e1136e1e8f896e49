#pragma once

// Files the benchmarks work on.

#include <cstdint>
#include <filesystem>
#include <span>

namespace orvane::bench {

// An open file descriptor, closed when the object goes; throws when the file cannot be opened.
class FileDescriptor {
 public:
  FileDescriptor(const std::filesystem::path& path, int flags);
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the descriptor from where it stands to its end through buffer; returns the bytes read.
std::int64_t readToEnd(int fd, std::span<char> buffer);

// Writes size pseudo-random bytes (splitmix64: fast, and neither compressible nor repeating).
void writeRandomFile(const std::filesystem::path& path, std::int64_t size);

}  // namespace orvane::bench
