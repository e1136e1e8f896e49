/*
 * Keeps at most one downloaded copy per item on disk, each file named by the identifier's hash, a
 * dash and the content version's hash, and tracks size, use order and pins in a map guarded by one
 * mutex. The constructor rebuilds that map from the folder's files. open and insert hand out
 * CachedCopy objects that pin their entry until destroyed, and each copy's unpin reaches the
 * shared State through a weak pointer. Eviction runs at startup, after inserts and after unpins,
 * dropping the least recently used unpinned entries until the total fits the cap.
 */
#include "platform/fileprovider/host/ContentCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/crypto/Crypto.h"

namespace orvane::fileprovider::host {

namespace fs = std::filesystem;

namespace {

// Lowercase hex has no dash, so the constructor can split a file name on its first dash to get the
// key and version back.
std::string hashOf(std::string_view text) { return crypto::hexLower(crypto::sha256(text)); }

std::string versionHash(const Bytes& version) {
  return hashOf(std::string_view(reinterpret_cast<const char*>(version.data()), version.size()));
}

// Moves the file in; across file systems (the fetch's folder may be elsewhere) by copying.
void moveIntoCache(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return;
  // Only a cross-device failure falls back to copying; any other rename error is thrown with both
  // paths.
  if (error != std::errc::cross_device_link) throw fs::filesystem_error("cannot move into the cache", from, to, error);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // The source is removed after the copy with its error ignored, so a leftover source does not
  // fail the insert.
  fs::remove(from, error);
}

}  // namespace

CachedCopy::~CachedCopy() {
  ::close(fd_);
  if (unpin_) unpin_();
}

struct ContentCache::State {
  struct Entry {
    std::string version;  // hash of the content version
    std::uint64_t size = 0;
    std::uint64_t lastUse = 0;
    int pins = 0;
    std::uint64_t generation = 0;  // tells a replaced copy's pins from the new one's
  };

  const fs::path folder;
  const std::uint64_t cap;

  mutable std::mutex mutex;  // guards the fields below
  std::map<std::string, Entry> entries;  // by identifier hash
  std::uint64_t total = 0;
  std::uint64_t uses = 0;
  std::uint64_t generations = 0;

  State(fs::path folder, std::uint64_t cap) : folder(std::move(folder)), cap(cap) {}

  fs::path fileOf(const std::string& key, const std::string& version) const { return folder / (key + "-" + version); }

  // The file goes before the map entry because fileOf needs the entry's key and version; a missing
  // file is ignored, and an open CachedCopy keeps reading through its descriptor.
  void removeLocked(std::map<std::string, Entry>::iterator it) {
    std::error_code ignored;
    fs::remove(fileOf(it->first, it->second.version), ignored);
    total -= it->second.size;
    entries.erase(it);
  }

  // Each round scans all entries for the unpinned one with the smallest lastUse. Example: cap 10,
  // A size 4 use 1, B size 5 use 2 pinned, C size 3 use 3, total 12: A goes, total 8, stop. When
  // only pinned entries remain the total stays above the cap until an unpin runs this again.
  void evictLocked() {
    while (total > cap) {
      auto victim = entries.end();
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.pins == 0 && (victim == entries.end() || it->second.lastUse < victim->second.lastUse)) {
          victim = it;
        }
      }
      if (victim == entries.end()) return;  // everything left is open
      removeLocked(victim);
    }
  }

  // Opens the entry's file and pins it; null when the file cannot be opened (removed behind our back).
  std::shared_ptr<const CachedCopy> openLocked(const std::shared_ptr<State>& self,
                                               std::map<std::string, Entry>::iterator it) {
    const int fd = ::open(fileOf(it->first, it->second.version).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // The file is already gone, so only the bookkeeping is dropped.
      total -= it->second.size;
      entries.erase(it);
      return nullptr;
    }
    ++it->second.pins;
    it->second.lastUse = ++uses;
    // The weak pointer lets the copy outlive the cache: once State is destroyed the unpin does
    // nothing.
    std::weak_ptr<State> weak = self;
    return std::make_shared<const CachedCopy>(fd, it->second.size,
                                              [weak, key = it->first, generation = it->second.generation] {
                                                if (auto state = weak.lock()) state->unpin(key, generation);
                                              });
  }

  void unpin(const std::string& key, std::uint64_t generation) {
    std::lock_guard lock(mutex);
    const auto it = entries.find(key);
    // A copy of a replaced or dropped entry carries the old generation and must not lower the pins
    // of whatever entry now holds the key.
    if (it == entries.end() || it->second.generation != generation) return;
    --it->second.pins;
    // Releasing the last pin may make an entry evictable while the total is over the cap.
    evictLocked();
  }
};

ContentCache::ContentCache(fs::path folder, std::uint64_t cap)
    : state_(std::make_shared<State>(std::move(folder), cap)) {
  fs::create_directories(state_->folder);
  // What a previous run left: oldest use first, by the time each file was last read or written.
  struct Found {
    std::string key;
    State::Entry entry;
    fs::file_time_type time;
  };
  std::vector<Found> found;
  for (const auto& file : fs::directory_iterator(state_->folder)) {
    const std::string name = file.path().filename();
    const auto dash = name.find('-');
    if (!file.is_regular_file() || dash == std::string::npos) continue;
    found.push_back({name.substr(0, dash), {name.substr(dash + 1), file.file_size(), 0, 0}, file.last_write_time()});
  }
  // Oldest first, so the newest file gets the highest lastUse, and a later duplicate of a key
  // replaces the earlier one.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time < b.time; });
  std::lock_guard lock(state_->mutex);
  for (auto& f : found) {
    auto [it, added] = state_->entries.emplace(f.key, f.entry);
    if (!added) {
      // Two versions of one item: keep the newer.
      state_->removeLocked(it);
      it = state_->entries.emplace(f.key, f.entry).first;
    }
    it->second.lastUse = ++state_->uses;
    it->second.generation = ++state_->generations;
    state_->total += f.entry.size;
  }
  state_->evictLocked();
}

ContentCache::~ContentCache() = default;

std::shared_ptr<const CachedCopy> ContentCache::open(const ItemIdentifier& identifier, const Bytes& contentVersion) {
  const std::string key = hashOf(identifier);
  std::lock_guard lock(state_->mutex);
  const auto it = state_->entries.find(key);
  if (it == state_->entries.end() || it->second.version != versionHash(contentVersion)) return nullptr;
  return state_->openLocked(state_, it);
}

std::shared_ptr<const CachedCopy> ContentCache::insert(const ItemIdentifier& identifier, const Bytes& contentVersion,
                                                       const fs::path& file) {
  const std::string key = hashOf(identifier);
  const std::string version = versionHash(contentVersion);
  std::lock_guard lock(state_->mutex);
  // The old copy and its file go before the move, so only one version ever occupies the key.
  if (auto it = state_->entries.find(key); it != state_->entries.end()) state_->removeLocked(it);
  const fs::path target = state_->fileOf(key, version);
  moveIntoCache(file, target);
  const auto size = fs::file_size(target);
  auto it = state_->entries.emplace(key, State::Entry{version, size, 0, 0, ++state_->generations}).first;
  state_->total += size;
  // Opened, and so pinned, before eviction, so the copy just inserted is never the victim even
  // when it alone exceeds the cap.
  auto copy = state_->openLocked(state_, it);
  state_->evictLocked();
  return copy;
}

void ContentCache::drop(const ItemIdentifier& identifier) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->entries.find(hashOf(identifier)); it != state_->entries.end()) state_->removeLocked(it);
}

std::optional<std::uint64_t> ContentCache::cachedSize(const ItemIdentifier& identifier,
                                                      const Bytes& contentVersion) const {
  // Asked for every entry of a listing by several workers: hash before taking the lock.
  const std::string key = hashOf(identifier);
  std::lock_guard lock(state_->mutex);
  const auto it = state_->entries.find(key);
  // Unlike open, this neither pins nor marks the entry used, so listings do not change the
  // eviction order.
  if (it == state_->entries.end() || it->second.version != versionHash(contentVersion)) return std::nullopt;
  return it->second.size;
}

std::uint64_t ContentCache::totalBytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->total;
}

}  // namespace orvane::fileprovider::host
