#pragma once

// Items as an extension hands them over, for the replica's tests, and how the replica's
// records print in a failure.

#include <ostream>
#include <string>

#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/host/ReplicaItem.h"

namespace orvane::fileprovider::host {

// Readable failure messages.
inline void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << e.parent << ", " << e.name << "}"; }
inline void PrintTo(const Deletion& d, std::ostream* os) {
  *os << "{" << d.parent << ", " << d.inode << ", " << d.name << "}";
}

}  // namespace orvane::fileprovider::host

namespace orvane::fileprovider::host::test {

// The root container's identifier as a string, as the replica stores it.
inline const std::string root(rootContainer);

inline ItemProperties folder(ItemIdentifier id, ItemIdentifier parent, std::string name) {
  ItemProperties p;
  p.itemIdentifier = std::move(id);
  p.parentItemIdentifier = std::move(parent);
  p.filename = std::move(name);
  p.contentType = ContentType::folder();
  p.itemVersion = {bytesOf("meta"), bytesOf("m1")};
  return p;
}

inline ItemProperties file(ItemIdentifier id, ItemIdentifier parent, std::string name, std::string content = "v1",
                           double size = 10) {
  ItemProperties p;
  p.itemIdentifier = std::move(id);
  p.parentItemIdentifier = std::move(parent);
  p.filename = std::move(name);
  p.contentType = ContentType::data();
  p.documentSize = size;
  p.itemVersion = {bytesOf(content), bytesOf("m1")};
  return p;
}

inline std::vector<ItemPtr> snapshots(const std::vector<ItemProperties>& items) {
  std::vector<ItemPtr> out;
  for (const auto& p : items) out.push_back(std::make_shared<ItemSnapshot>(p));
  return out;
}

}  // namespace orvane::fileprovider::host::test
