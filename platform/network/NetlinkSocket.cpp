/*
 * Wraps a raw NETLINK_ROUTE socket for request and reply exchanges with the kernel and for
 * multicast notifications. receive fills one shared buffer with exactly one datagram from the
 * kernel. transact stamps and sends a request, then receives until its sequence ends with DONE or
 * an error or ack message, passing every other message to the callback. discardPending drains
 * queued datagrams without blocking. Failures throw PathMonitorError tagged with the failing step
 * and errno.
 */
#include "platform/network/NetlinkSocket.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/network/NetlinkMessage.h"
#include "platform/network/PathMonitorError.h"

namespace orvane::network {
namespace {

PathMonitorError errorFrom(PathMonitorError::Kind kind, int code, const char* what) {
  return PathMonitorError(kind, code, std::string("route socket: ") + what + ": " + std::strerror(code));
}

}  // namespace

NetlinkSocket::NetlinkSocket(uint32_t groups) {
  // Only a socket that joins multicast groups is opened non-blocking; with groups 0, recv blocks.
  const int nonBlocking = groups != 0 ? SOCK_NONBLOCK : 0;
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | nonBlocking, NETLINK_ROUTE);
  if (fd_ < 0) throw errorFrom(PathMonitorError::Kind::socket, errno, "open");
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  socklen_t length = sizeof local;
  // getsockname reads back the port id the kernel assigned on bind; transact stamps requests with
  // it and matches replies against it.
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    // errno is saved before close can overwrite it.
    const int code = errno;
    ::close(fd_);
    throw errorFrom(PathMonitorError::Kind::socket, code, "bind");
  }
  portId_ = local.nl_pid;
}

NetlinkSocket::~NetlinkSocket() {
  if (fd_ >= 0) ::close(fd_);
}

NetlinkSocket::NetlinkSocket(NetlinkSocket&& other) noexcept
    : fd_(other.fd_), portId_(other.portId_), sequence_(other.sequence_), buffer_(std::move(other.buffer_)) {
  // Marking the source closed keeps its destructor from closing the descriptor.
  other.fd_ = -1;
}

bool NetlinkSocket::receive(int flags) {
  while (true) {
    // Size the buffer to the datagram first: a truncated dump would silently lose entries.
    const ssize_t size = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | flags);
    if (size < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
      throw errorFrom(PathMonitorError::Kind::receive, errno, "receive");
    }
    buffer_.resize(static_cast<size_t>(size));
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t got = ::recvfrom(fd_, buffer_.data(), buffer_.size(), flags,
                                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
      throw errorFrom(PathMonitorError::Kind::receive, errno, "receive");
    }
    // Datagrams from any other port are dropped, and the loop reads the next one.
    if (sender.nl_pid != 0) continue;  // not from the kernel
    buffer_.resize(static_cast<size_t>(got));
    return true;
  }
}

void NetlinkSocket::transact(std::vector<char> request, const OnMessage& onMessage) {
  nlmsghdr header;
  std::memcpy(&header, request.data(), sizeof header);
  const bool dump = (header.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
  // An ack is requested only for requests that are not dumps; a dump ends with NLMSG_DONE instead.
  header.nlmsg_flags |= NLM_F_REQUEST | (dump ? 0 : NLM_F_ACK);
  // A fresh sequence number per request lets replies to earlier requests be ignored.
  header.nlmsg_seq = ++sequence_;
  header.nlmsg_pid = portId_;
  std::memcpy(request.data(), &header, sizeof header);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  while (::sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
                  sizeof kernel) < 0) {
    if (errno != EINTR) throw errorFrom(PathMonitorError::Kind::send, errno, "send");
  }

  bool finished = false;
  while (!finished) {
    receive(0);
    forEachMessage(buffer_.data(), buffer_.size(), [&](const nlmsghdr& answer, const char* payload, size_t size) {
      // Messages after the terminator, or for another sequence number or port, are skipped.
      if (finished || answer.nlmsg_seq != header.nlmsg_seq || answer.nlmsg_pid != portId_) return;
      if (answer.nlmsg_type == NLMSG_DONE) {
        finished = true;
        int error = 0;  // a dump that failed ends with its negative errno here
        // DONE's payload starts with an int that holds a negative errno when the dump failed.
        if (readFixed(payload, size, error) && error < 0) {
          throw errorFrom(PathMonitorError::Kind::refused, -error, "dump failed");
        }
      } else if (answer.nlmsg_type == NLMSG_ERROR) {
        nlmsgerr error{};
        // An error message too short for nlmsgerr is ignored, and waiting continues.
        if (!readFixed(payload, size, error)) return;
        finished = true;
        // Zero is the ack; a negative value is the errno.
        if (error.error != 0) {
          throw errorFrom(PathMonitorError::Kind::refused, -error.error, "request refused");
        }
      } else if (answer.nlmsg_type != NLMSG_NOOP) {
        onMessage(answer, payload, size);
      }
    });
  }
}

void NetlinkSocket::discardPending() {
  while (true) {
    try {
      if (!receive(MSG_DONTWAIT)) return;
    } catch (const PathMonitorError& e) {
      // ENOBUFS reports that the receive queue overflowed and messages were lost; draining
      // continues, and any other error propagates.
      if (e.code != ENOBUFS) throw;
    }
  }
}

}  // namespace orvane::network
