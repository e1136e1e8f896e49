#pragma once

// One domain's downloaded contents, in Caches/FileProvider/<domain>/: at most one copy per item,
// the file named by a hash of the item's identifier and of the content version it holds, so the
// cache survives a restart and a copy of an older version is never taken for the current one.
//
// Copies go least recently used first once the total passes the cap; a copy that is open (a live
// CachedCopy) is never evicted. Replacing or dropping an item's copy removes its file at once: an
// open CachedCopy reads on through its descriptor.
//
// Thread safety: every method may be called from any thread. A CachedCopy may outlive the cache.
// Throws std::filesystem::filesystem_error when the folder cannot be made or a file not moved in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/fileprovider/Item.h"

namespace orvane::fileprovider::host {

// An open copy: a read-only descriptor on the cached file, pinned while this object lives.
class CachedCopy {
 public:
  CachedCopy(int fd, std::uint64_t size, std::function<void()> unpin)
      : fd_(fd), size_(size), unpin_(std::move(unpin)) {}
  ~CachedCopy();
  CachedCopy(const CachedCopy&) = delete;
  CachedCopy& operator=(const CachedCopy&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  const int fd_;
  const std::uint64_t size_;
  const std::function<void()> unpin_;
};

class ContentCache {
 public:
  static constexpr std::uint64_t defaultCap = std::uint64_t{5} << 30;

  // Makes the folder if needed and takes in the copies a previous run left there.
  ContentCache(std::filesystem::path folder, std::uint64_t cap = defaultCap);
  ~ContentCache();
  ContentCache(const ContentCache&) = delete;
  ContentCache& operator=(const ContentCache&) = delete;

  // The item's copy of that content version, opened and marked used; absent when there is none.
  std::shared_ptr<const CachedCopy> open(const ItemIdentifier& identifier, const Bytes& contentVersion);
  // Moves file (the host's, handed over by a fetch) in as the item's copy of that version, in
  // place of any other, and returns it open; then evicts down to the cap.
  std::shared_ptr<const CachedCopy> insert(const ItemIdentifier& identifier, const Bytes& contentVersion,
                                           const std::filesystem::path& file);
  // Removes the item's copy, whatever its version.
  void drop(const ItemIdentifier& identifier);

  // The size of the item's copy of that version; absent when there is none.
  std::optional<std::uint64_t> cachedSize(const ItemIdentifier& identifier, const Bytes& contentVersion) const;
  std::uint64_t totalBytes() const;

 private:
  struct State;
  const std::shared_ptr<State> state_;
};

}  // namespace orvane::fileprovider::host
