#pragma once

// The plumbing the control server and client share: an owned descriptor, the socket address of a
// path, and whole-line reads and writes on a connected stream socket. Calling thread; errors are
// DomainControlError (socketFailed, badMessage), except where a function says otherwise.

#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::fileprovider::host {

// Closes the descriptor it holds, once. Move-only.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// Throws socketFailed when the path does not fit a socket address (107 bytes).
sockaddr_un socketAddress(const std::filesystem::path& path);

// A new AF_UNIX stream socket, close-on-exec.
FileDescriptor streamSocket();

// Reads up to and without the first newline. Nullopt when the peer closed (or the read timed out
// or failed) before a newline came; badMessage when the line exceeds maxControlLineBytes.
std::optional<std::string> readLine(int fd);

// Writes the line and a newline; false when the peer is gone or the write failed. Never raises
// SIGPIPE.
bool writeLine(int fd, std::string_view line);

}  // namespace orvane::fileprovider::host
