#pragma once

// The open connections of a URL session (internal to it). Connections live in curl multi
// handles: a send borrows one multi for its whole exchange, redirects included, and gives it
// back with its connections left open; the most recently returned is lent first, so sequential
// requests reuse a warm connection, and concurrent ones each hold their own, so no connection is
// touched by two threads at once (libcurl does not support one connection cache shared between
// threads).
//
// A request never receives another request's answer: each multi knows its sockets through
// libcurl's open and close callbacks, and before each transfer a kept HTTP/1 connection holding
// bytes nobody asked for closes its whole multi, which is replaced by a new one. HTTP/2
// connections are left alone: their frames carry stream numbers, and idle frames are normal.
// Thread-safe; a PooledMulti is used by one thread at a time.

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::http {

class PooledMulti {
 public:
  PooledMulti();  // throws URLError(unknown) when libcurl cannot make one
  ~PooledMulti();
  PooledMulti(const PooledMulti&) = delete;
  PooledMulti& operator=(const PooledMulti&) = delete;

  CURLM* get() const { return multi_; }
  // Routes the easy handle's sockets through this multi's list; before it is added.
  void track(CURL* easy);
  // After a transfer, while the easy handle is still added: notes whether the connection it
  // left in the cache multiplexes answers.
  void noteConnection(CURL* easy);
  // Whether a kept HTTP/1 connection has bytes waiting that no request asked for.
  bool holdsUnreadBytes() const;

 private:
  struct Socket {
    curl_socket_t fd;
    bool multiplexed = false;
  };
  static curl_socket_t open(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int close(void* self, curl_socket_t fd);

  std::vector<Socket> sockets_;  // every open socket of the multi's connections
  CURLM* multi_;                 // cleaned up first: its connections close through close()
};

class ConnectionPool {
 public:
  std::unique_ptr<PooledMulti> borrow();
  void giveBack(std::unique_ptr<PooledMulti> multi);

 private:
  // At most this many idle multi handles (each with its idle connections) are kept.
  static constexpr std::size_t kMaxIdle = 16;

  std::mutex mutex_;  // guards the field below
  std::vector<std::unique_ptr<PooledMulti>> idle_;  // the most recently returned last
};

// A borrowed multi, given back on every exit unless marked broken.
class MultiLease {
 public:
  explicit MultiLease(ConnectionPool& pool) : pool_(pool), multi_(pool.borrow()) {}
  ~MultiLease() {
    if (multi_ && !broken_) pool_.giveBack(std::move(multi_));
  }
  MultiLease(const MultiLease&) = delete;
  MultiLease& operator=(const MultiLease&) = delete;

  // The multi for the next transfer: the borrowed one, or a new one in its place when a kept
  // connection of the borrowed one holds unread bytes. Valid until the next call.
  PooledMulti& forNextTransfer();
  // The multi failed in itself: it is closed at the end instead of going back to the pool.
  void markBroken() { broken_ = true; }

 private:
  ConnectionPool& pool_;
  std::unique_ptr<PooledMulti> multi_;
  bool broken_ = false;
};

}  // namespace orvane::http
