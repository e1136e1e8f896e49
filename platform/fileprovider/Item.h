#pragma once

// What the system knows of one item: the extension hands it objects of this interface (its own
// item classes implement it) and reads every property on the thread it chooses, possibly more
// than once, so an implementation must be safe to read concurrently and should be an immutable
// snapshot. The system hands the extension items of its own (templates of new items, items being
// modified) through the same interface; those may leave the optional properties at their
// defaults.

#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/Bytes.h"
#include "platform/fileprovider/ContentType.h"
#include "platform/fileprovider/ItemIdentifier.h"
#include "platform/fileprovider/OptionSet.h"

namespace orvane::fileprovider {

// Two versions: the content version changes when the bytes change, the metadata version when
// anything else the system shows changes. The system compares them byte for byte.
struct ItemVersion {
  Bytes contentVersion;
  Bytes metadataVersion;
  friend bool operator==(const ItemVersion&, const ItemVersion&) = default;
};

struct ItemCapabilityTag;
using ItemCapabilities = OptionSet<ItemCapabilityTag>;
namespace capability {
inline constexpr ItemCapabilities allowsReading{1};
inline constexpr ItemCapabilities allowsWriting{2};
inline constexpr ItemCapabilities allowsReparenting{4};
inline constexpr ItemCapabilities allowsRenaming{8};
inline constexpr ItemCapabilities allowsTrashing{16};
inline constexpr ItemCapabilities allowsDeleting{32};
inline constexpr ItemCapabilities allowsEvicting{64};
inline constexpr ItemCapabilities allowsExcludingFromSync{128};
// For containers: listing the children is reading, adding children is writing.
inline constexpr ItemCapabilities allowsContentEnumerating = allowsReading;
inline constexpr ItemCapabilities allowsAddingSubItems = allowsWriting;
}  // namespace capability

// When the system downloads an item's contents.
enum class ContentPolicy {
  inherited = 0,       // as the domain's default
  downloadLazily = 1,  // on first access
};

class Item {
 public:
  virtual ~Item() = default;

  virtual ItemIdentifier itemIdentifier() const = 0;
  virtual ItemIdentifier parentItemIdentifier() const = 0;
  virtual std::string filename() const = 0;

  // Absent only for items the system makes (templates) without a type.
  virtual std::optional<ContentType> contentType() const { return std::nullopt; }
  // Bytes; integral or not as the extension knows it. Absent: unknown size.
  virtual std::optional<double> documentSize() const { return std::nullopt; }
  virtual ItemVersion itemVersion() const { return {}; }
  // Without capabilities the system offers everything but evicting and excluding.
  virtual ItemCapabilities capabilities() const { return ItemCapabilities{63}; }
  virtual ContentPolicy contentPolicy() const { return ContentPolicy::inherited; }
  // Decoration identifiers the system shows on the item; absent: no list at all.
  virtual std::optional<std::vector<std::string>> decorations() const { return std::nullopt; }
};

}  // namespace orvane::fileprovider
