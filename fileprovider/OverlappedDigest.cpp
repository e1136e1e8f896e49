/*
 * Hashes a byte stream on a worker thread while the producer keeps filling buffers. update() fills
 * filling_ and hands each full buffer to the queue under the mutex. The worker drains the queue
 * outside the lock and returns emptied buffers to spare_ for reuse. finishHex() hands over the
 * last partial buffer, sets ended_ and waits for the digest or for a failure.
 */
#include "fileprovider/OverlappedDigest.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"

namespace orvane::extension {

// worker_ is declared last, so the lambda starts only after the queue, mutex and flags are
// constructed.
OverlappedDigest::OverlappedDigest() : worker_([this](std::stop_token stop) { hashLoop(stop); }) {
  filling_.reserve(bufferSize);
}

// The notify wakes a worker blocked in its wait so it sees the stop request; the jthread then
// joins as members are destroyed.
OverlappedDigest::~OverlappedDigest() {
  worker_.request_stop();
  changed_.notify_all();
}

void OverlappedDigest::update(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // Copies at most the room left in filling_. For example, 2.5 MiB into an empty buffer hands
    // two full buffers and leaves 0.5 MiB in filling_.
    const std::size_t take = std::min(bytes.size(), bufferSize - filling_.size());
    filling_.insert(filling_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (filling_.size() == bufferSize) hand(std::move(filling_));
  }
}

void OverlappedDigest::hand(std::vector<std::byte> buffer) {
  std::unique_lock lock(mutex_);
  // Blocks while queueDepth buffers wait, unless hashing has failed, so memory stays bounded.
  changed_.wait(lock, [this] { return full_.size() < queueDepth || failure_; });
  // After a failure nothing hashes any more; finishHex() reports it.
  if (!failure_) full_.push_back(std::move(buffer));
  // Reuses a buffer the worker has emptied. Without one, the moved-from filling_ is cleared and
  // given fresh capacity.
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  filling_.clear();
  if (filling_.capacity() < bufferSize) filling_.reserve(bufferSize);
  changed_.notify_all();
}

std::string OverlappedDigest::finishHex() {
  // An empty buffer is not queued. With no bytes at all, the worker still ends and yields the
  // digest of empty input.
  if (!filling_.empty()) hand(std::move(filling_));
  std::unique_lock lock(mutex_);
  ended_ = true;
  changed_.notify_all();
  // Waits until the worker publishes a digest or a failure.
  changed_.wait(lock, [this] { return !digest_.empty() || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  return digest_;
}

void OverlappedDigest::hashLoop(const std::stop_token& stop) {
  try {
    crypto::Sha256 hash;
    std::unique_lock lock(mutex_);
    for (;;) {
      // The wait returns false on a stop request, and the thread exits without a digest.
      if (!changed_.wait(lock, stop, [this] { return !full_.empty() || ended_; })) return;
      if (full_.empty()) break;  // ended, and every buffer hashed
      std::vector<std::byte> buffer = std::move(full_.front());
      full_.pop_front();
      changed_.notify_all();
      // Hashing runs unlocked, so the producer can queue more buffers meanwhile.
      lock.unlock();
      hash.update(buffer.data(), buffer.size());
      buffer.clear();
      lock.lock();
      spare_.push_back(std::move(buffer));
    }
    lock.unlock();
    std::string digest = crypto::hexLower(hash.finish());
    lock.lock();
    digest_ = std::move(digest);
  } catch (...) {
    std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
  }
  // Notifies after a digest, a failure or a stop, waking a producer in finishHex() or hand().
  changed_.notify_all();
}

}  // namespace orvane::extension
