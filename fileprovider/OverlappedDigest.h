#pragma once

// The SHA-256 of bytes handed over piece by piece, computed on a thread of its own so that hashing
// overlaps whatever produces the bytes (a download writing its file) instead of adding to it.
// Pieces are copied into buffers of bufferSize; at most queueDepth of them wait, and update()
// blocks while they do, so memory stays bounded whatever the length.
//
// Owner: one producer thread calls update() and then finishHex() once. The destructor stops and
// joins the hashing thread whether or not finishHex() ran.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orvane::extension {

class OverlappedDigest {
 public:
  static constexpr std::size_t bufferSize = 1024 * 1024;
  static constexpr std::size_t queueDepth = 8;

  OverlappedDigest();
  ~OverlappedDigest();
  OverlappedDigest(const OverlappedDigest&) = delete;
  OverlappedDigest& operator=(const OverlappedDigest&) = delete;

  // Throws std::bad_alloc only.
  void update(std::span<const std::byte> bytes);
  // The digest of every byte given, as 64 lower-case hex digits. Throws crypto::CryptoError when
  // hashing failed.
  std::string finishHex();

 private:
  void hashLoop(const std::stop_token& stop);
  void hand(std::vector<std::byte> buffer);

  std::vector<std::byte> filling_;  // producer only

  std::mutex mutex_;  // guards the fields below
  std::condition_variable_any changed_;
  std::deque<std::vector<std::byte>> full_;
  std::vector<std::vector<std::byte>> spare_;
  bool ended_ = false;
  std::string digest_;
  std::exception_ptr failure_;

  std::jthread worker_;  // last, so it starts after the fields above exist and stops first
};

}  // namespace orvane::extension
