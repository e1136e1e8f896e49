#pragma once

// A route netlink socket (NETLINK_ROUTE), owning its descriptor. Opened in the network namespace of
// the calling thread. One thread at a time uses a socket; several sockets are independent.
// Only messages sent by the kernel are read; anything else is dropped unread.

#include <linux/netlink.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvane::network {

class NetlinkSocket {
 public:
  // Payload of one answer message: its header, then the bytes after the header.
  using OnMessage = std::function<void(const nlmsghdr& header, const char* payload, size_t size)>;

  // Subscribed to the given multicast groups (RTMGRP_* bits, 0 for none). A subscribed socket
  // does not block on reads. Throws PathMonitorError socket.
  explicit NetlinkSocket(uint32_t groups);
  ~NetlinkSocket();
  NetlinkSocket(NetlinkSocket&& other) noexcept;
  NetlinkSocket& operator=(NetlinkSocket&&) = delete;
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;

  int fd() const { return fd_; }

  // Sends request (its sequence number and port are set here; a request that is not a dump also
  // asks for an acknowledgement) and passes every answer to onMessage until the dump's end or the
  // acknowledgement. Answers to earlier requests are skipped. For a blocking socket only.
  // Throws PathMonitorError send or receive, or refused with the kernel's errno.
  void transact(std::vector<char> request, const OnMessage& onMessage);

  // Reads and drops every notification waiting, without blocking. A notification lost to a full
  // buffer (ENOBUFS) counts as read: the caller re-reads the whole state anyway.
  // Throws PathMonitorError receive.
  void discardPending();

 private:
  // One datagram from the kernel into buffer_; false when none is waiting (non-blocking socket).
  bool receive(int flags);

  int fd_;
  uint32_t portId_ = 0;
  uint32_t sequence_ = 0;
  std::vector<char> buffer_;
};

}  // namespace orvane::network
