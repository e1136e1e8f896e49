#pragma once

// What the replica keeps of one item of the working set, and the change list an applied
// enumeration hands to the kernel-invalidation side. Plain values.
//
// Inode numbers are the replica's own: an identifier keeps its number forever (across restarts,
// deletion and return), numbers are never reused, and the root container is 1, the kernel's root.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileprovider/Item.h"

namespace orvane::fileprovider::host {

using Inode = std::uint64_t;
inline constexpr Inode rootInode = 1;

// Identifiers the host makes for rows the service does not know (new files not yet created).
inline constexpr std::string_view localIdentifierPrefix = "local-";
inline bool isLocalIdentifier(std::string_view identifier) { return identifier.starts_with(localIdentifierPrefix); }

struct ReplicaItem {
  Inode inode = 0;
  ItemIdentifier identifier;
  ItemIdentifier parentIdentifier;
  Inode parentInode = 0;
  std::string filename;
  bool isFolder = false;
  std::optional<std::string> contentType;  // the type's identifier
  std::optional<std::uint64_t> size;       // absent: the extension did not say
  ItemVersion version;
  ItemCapabilities capabilities;
  ContentPolicy contentPolicy = ContentPolicy::inherited;
  std::optional<std::vector<std::string>> decorations;
  // In the service's trash: kept, but no folder lists it and no path leads to it.
  bool trashed = false;
  // When the replica first saw the current content version: the item's mtime.
  std::chrono::system_clock::time_point contentSeenAt;

  friend bool operator==(const ReplicaItem&, const ReplicaItem&) = default;
};

// A name under a folder: what the kernel may hold a directory entry for.
struct Entry {
  Inode parent = 0;
  std::string name;
  friend bool operator==(const Entry&, const Entry&) = default;
  friend auto operator<=>(const Entry&, const Entry&) = default;
};

struct Deletion {
  Inode parent = 0;
  Inode inode = 0;
  std::string name;
  friend bool operator==(const Deletion&, const Deletion&) = default;
  friend auto operator<=>(const Deletion&, const Deletion&) = default;
};

// What one applied enumeration changed in the mount, each list sorted and without repeats. Only
// what the mount shows counts: an item that goes to the trash is a deletion, one that comes back
// from it is new, and changes inside the trash are none.
struct ReplicaChanges {
  std::vector<Entry> namesGone;         // renamed or moved away: the old parent and name
  std::vector<Deletion> deleted;        // gone from the mount, with the name it had
  std::vector<Inode> attributesChanged; // metadata only (content changes are not repeated here)
  std::vector<Inode> contentChanged;    // a new content version: cached data is stale
  std::vector<Inode> listingsChanged;   // folders that gained or lost a child

  bool empty() const {
    return namesGone.empty() && deleted.empty() && attributesChanged.empty() && contentChanged.empty() &&
           listingsChanged.empty();
  }
  friend bool operator==(const ReplicaChanges&, const ReplicaChanges&) = default;
};

}  // namespace orvane::fileprovider::host
