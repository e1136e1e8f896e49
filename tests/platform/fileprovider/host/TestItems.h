#pragma once

// Items as an extension hands them over, for the replica's tests.

#include <string>

#include "platform/fileprovider/ItemSnapshot.h"

namespace orvane::fileprovider::host::test {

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
