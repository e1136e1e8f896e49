/*
 * Sends each control request over a fresh Unix stream connection, with the answer limit applied to
 * connect, write and read, and maps each socket failure to a DomainControlError kind.
 */
#include "platform/fileprovider/host/ControlClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "platform/fileprovider/host/ControlSocket.h"
#include "platform/fileprovider/host/DomainControlError.h"

namespace orvane::fileprovider::host {

using Kind = DomainControlError::Kind;

ControlClient::ControlClient(std::filesystem::path socketPath, std::chrono::milliseconds answerLimit)
    : socketPath_(std::move(socketPath)), answerLimit_(answerLimit) {}

ControlAnswer ControlClient::send(const ControlRequest& request) const {
  const std::string line = encodeRequest(request);
  const sockaddr_un address = socketAddress(socketPath_);
  FileDescriptor fd = streamSocket();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(answerLimit_).count();
  // Split into seconds and microseconds: 2500 ms gives {2, 500000}.
  const timeval limit{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
  // The send limit also bounds connect, which waits while the host's backlog is full.
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    // ENOENT means no socket file; ECONNREFUSED means a file nobody listens on.
    if (e == ENOENT || e == ECONNREFUSED) {
      throw DomainControlError(Kind::noHost, "no file-provider host listens on " + socketPath_.string(), e);
    }
    // On a Unix socket, EAGAIN from connect means the host's backlog stayed full.
    if (e == EAGAIN) throw DomainControlError(Kind::hostUnavailable, "the file-provider host does not accept connections", e);
    throw DomainControlError(Kind::socketFailed, "cannot connect to " + socketPath_.string() + ": " + std::strerror(e), e);
  }
  if (!writeLine(fd.get(), line)) {
    throw DomainControlError(Kind::connectionLost, "the file-provider host closed the connection", errno);
  }
  // Cleared so an errno left by an earlier call is not taken for a timeout when readLine finds the
  // connection closed.
  errno = 0;
  auto answer = readLine(fd.get());
  if (!answer) {
    // A receive timeout set through SO_RCVTIMEO surfaces as EAGAIN or EWOULDBLOCK.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      throw DomainControlError(Kind::hostUnavailable, "the file-provider host did not answer in time", errno);
    }
    throw DomainControlError(Kind::connectionLost, "the file-provider host closed the connection without answering");
  }
  return decodeAnswer(*answer);
}

bool ControlClient::hostListens() const {
  try {
    const sockaddr_un address = socketAddress(socketPath_);
    FileDescriptor fd = streamSocket();
    int rc;
    do {
      rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // No time limits are set here; a full backlog counts as listening, as does an accepted
    // connection.
    return rc == 0 || errno == EAGAIN;
  } catch (const DomainControlError&) {
    return false;
  }
}

}  // namespace orvane::fileprovider::host
