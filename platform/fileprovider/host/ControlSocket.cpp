/*
 * Low-level helpers for the control channel: an owned descriptor, the sockaddr_un for a path, and
 * loops that read one newline-terminated line and write one whole line on a stream socket,
 * retrying after EINTR.
 */
#include "platform/fileprovider/host/ControlSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fileprovider/host/ControlProtocol.h"
#include "platform/fileprovider/host/DomainControlError.h"

namespace orvane::fileprovider::host {

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Set to -1 after closing, so reset and the destructor can run again without closing twice.
  fd_ = -1;
}

sockaddr_un socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // Leaves room for the terminating NUL: with Linux's 108-byte sun_path, a 107-byte path fits and
  // a 108-byte one throws.
  if (text.size() >= sizeof(address.sun_path)) {
    throw DomainControlError(DomainControlError::Kind::socketFailed,
                             "socket path longer than " + std::to_string(sizeof(address.sun_path) - 1) +
                                 " bytes: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

FileDescriptor streamSocket() {
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    const int e = errno;
    throw DomainControlError(DomainControlError::Kind::socketFailed, std::string("cannot make a socket: ") + std::strerror(e), e);
  }
  return fd;
}

std::optional<std::string> readLine(int fd) {
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before a newline arrived.
    if (n <= 0) return std::nullopt;
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    const auto newline = chunk.find('\n');
    // Bytes after the newline in the same chunk are dropped, so only the first line of a
    // connection is kept.
    line.append(chunk.substr(0, newline));
    // Checked as each chunk is appended, so the line grows at most one buffer past the limit
    // before this throws.
    if (line.size() > maxControlLineBytes) {
      throw DomainControlError(DomainControlError::Kind::badMessage, "control message too long");
    }
    if (newline != std::string_view::npos) return line;
  }
}

bool writeLine(int fd, std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a partial send
    // continues from done.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace orvane::fileprovider::host
