/*
 * PooledMulti owns one curl multi handle and records every socket curl opens or closes for the
 * easy handles passed to track. noteConnection marks a socket as carrying HTTP/2 or later, and
 * holdsUnreadBytes peeks the other sockets for bytes that are waiting. ConnectionPool lends idle
 * multis, newest first, and keeps at most kMaxIdle, dropping the oldest. MultiLease replaces its
 * multi before a transfer when a socket has bytes nobody read.
 */
#include "platform/http/ConnectionPool.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/http/URLError.h"

namespace orvane::http {

PooledMulti::PooledMulti() : multi_(curl_multi_init()) {
  if (multi_ == nullptr) throw URLError(URLError::unknown, "curl_multi_init failed");
}

PooledMulti::~PooledMulti() { curl_multi_cleanup(multi_); }

// Call this before the easy handle connects, or its sockets never reach sockets_ and are never
// peeked.
void PooledMulti::track(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &PooledMulti::open);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &PooledMulti::close);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

void PooledMulti::noteConnection(CURL* easy) {
  long version = 0;
  curl_socket_t fd = CURL_SOCKET_BAD;
  // A version below CURL_HTTP_VERSION_2_0, or a failed query, leaves the socket unmarked.
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK || version < CURL_HTTP_VERSION_2_0) {
    return;
  }
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) return;
  for (Socket& socket : sockets_) {
    // Frames for other streams may wait on a multiplexed socket, so it is not peeked.
    if (socket.fd == fd) socket.multiplexed = true;
  }
}

bool PooledMulti::holdsUnreadBytes() const {
  return std::any_of(sockets_.begin(), sockets_.end(), [](const Socket& socket) {
    char byte;
    // The peek consumes nothing and does not block. A result of 0 for a closed peer or -1 for no
    // data counts as nothing unread.
    return !socket.multiplexed && ::recv(socket.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  });
}

curl_socket_t PooledMulti::open(void* self, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  try {
    // A throw cannot cross curl's callback, so the socket is closed and curl sees CURL_SOCKET_BAD.
    static_cast<PooledMulti*>(self)->sockets_.push_back({fd});
  } catch (...) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int PooledMulti::close(void* self, curl_socket_t fd) {
  auto& sockets = static_cast<PooledMulti*>(self)->sockets_;
  // The entry goes before the close, so a new socket with the same number is not matched by a
  // stale record.
  std::erase_if(sockets, [fd](const Socket& socket) { return socket.fd == fd; });
  return ::close(fd);
}

std::unique_ptr<PooledMulti> ConnectionPool::borrow() {
  {
    std::lock_guard guard(mutex_);
    // back() is the multi returned most recently.
    if (!idle_.empty()) {
      auto multi = std::move(idle_.back());
      idle_.pop_back();
      return multi;
    }
  }
  return std::make_unique<PooledMulti>();
}

void ConnectionPool::giveBack(std::unique_ptr<PooledMulti> multi) {
  std::unique_ptr<PooledMulti> evicted;  // closed after the lock is released: closing may talk to the server
  std::lock_guard guard(mutex_);
  // With kMaxIdle already idle, the front entry is the oldest, and it makes room.
  if (idle_.size() >= kMaxIdle) {
    evicted = std::move(idle_.front());
    idle_.erase(idle_.begin());
  }
  idle_.push_back(std::move(multi));
}

PooledMulti& MultiLease::forNextTransfer() {
  // A fresh multi gives up reuse, but no earlier response's leftover bytes can reach the next
  // transfer.
  if (!multi_ || multi_->holdsUnreadBytes()) multi_ = std::make_unique<PooledMulti>();
  return *multi_;
}

}  // namespace orvane::http
