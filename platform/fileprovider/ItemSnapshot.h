#pragma once

// A plain copy of every property of an item: what the system keeps of an item the extension
// handed it, and what it hands the extension as a template or a modified item (ItemSnapshot
// is itself an Item). Value semantics; safe to share once built.

#include <memory>

#include "platform/fileprovider/Item.h"

namespace orvane::fileprovider {

struct ItemProperties {
  ItemIdentifier itemIdentifier;
  ItemIdentifier parentItemIdentifier;
  std::string filename;
  std::optional<ContentType> contentType;
  std::optional<double> documentSize;
  ItemVersion itemVersion;
  ItemCapabilities capabilities{63};
  ContentPolicy contentPolicy = ContentPolicy::inherited;
  std::optional<std::vector<std::string>> decorations;

  // Reads each property of the item once.
  static ItemProperties of(const Item& item);
};

class ItemSnapshot final : public Item {
 public:
  explicit ItemSnapshot(ItemProperties properties) : p_(std::move(properties)) {}
  static std::shared_ptr<const ItemSnapshot> of(const Item& item) {
    return std::make_shared<ItemSnapshot>(ItemProperties::of(item));
  }

  const ItemProperties& properties() const { return p_; }

  ItemIdentifier itemIdentifier() const override { return p_.itemIdentifier; }
  ItemIdentifier parentItemIdentifier() const override { return p_.parentItemIdentifier; }
  std::string filename() const override { return p_.filename; }
  std::optional<ContentType> contentType() const override { return p_.contentType; }
  std::optional<double> documentSize() const override { return p_.documentSize; }
  ItemVersion itemVersion() const override { return p_.itemVersion; }
  ItemCapabilities capabilities() const override { return p_.capabilities; }
  ContentPolicy contentPolicy() const override { return p_.contentPolicy; }
  std::optional<std::vector<std::string>> decorations() const override { return p_.decorations; }

 private:
  const ItemProperties p_;
};

inline ItemProperties ItemProperties::of(const Item& item) {
  return ItemProperties{item.itemIdentifier(), item.parentItemIdentifier(), item.filename(),
                        item.contentType(),    item.documentSize(),         item.itemVersion(),
                        item.capabilities(),   item.contentPolicy(),        item.decorations()};
}

}  // namespace orvane::fileprovider
