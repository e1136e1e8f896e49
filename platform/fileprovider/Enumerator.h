#pragma once

// Listing a container. The system asks the extension for an enumerator of one container and
// then pulls from it: the items, a page at a time, and later the changes since a sync anchor.
// Pages and anchors are bytes the extension makes and the system hands back unchanged.
//
// The enumerator reports to an observer the system passes in. It may answer on the calling
// thread before returning or later from any thread; either way each call ends in exactly one
// finish call on its observer. The observers are the system's and are safe to call from any
// thread; the enumerator may keep them until it has finished.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/fileprovider/Bytes.h"
#include "platform/fileprovider/Item.h"

namespace orvane::fileprovider {

using Page = Bytes;
using SyncAnchor = Bytes;

// The pages the system starts an enumeration with; it asks for names order unless it says
// otherwise. An extension that lists everything at once may ignore which one it got.
inline Page initialPageSortedByDate() { return bytesOf("NSFileProviderInitialPageSortedByDate"); }
inline Page initialPageSortedByName() { return bytesOf("NSFileProviderInitialPageSortedByName"); }

class EnumerationObserver {
 public:
  virtual ~EnumerationObserver() = default;
  // One batch of the page's items, in order.
  virtual void didEnumerate(std::vector<std::shared_ptr<const Item>> items) = 0;
  // The page is done; upTo names the next page, absent when the listing is complete.
  virtual void finishEnumerating(std::optional<Page> upTo) = 0;
  virtual void finishEnumeratingWithError(std::exception_ptr error) = 0;
};

class ChangeObserver {
 public:
  virtual ~ChangeObserver() = default;
  // Items that are new or changed since the anchor.
  virtual void didUpdate(std::vector<std::shared_ptr<const Item>> updatedItems) = 0;
  virtual void didDeleteItems(std::vector<ItemIdentifier> identifiers) = 0;
  // The changes are reported up to this anchor; with moreComing the system asks again from it.
  virtual void finishEnumeratingChanges(SyncAnchor upTo, bool moreComing) = 0;
  virtual void finishEnumeratingWithError(std::exception_ptr error) = 0;
};

class Enumerator {
 public:
  virtual ~Enumerator() = default;

  virtual void enumerateItems(std::shared_ptr<EnumerationObserver> observer, Page startingAt) = 0;
  virtual void enumerateChanges(std::shared_ptr<ChangeObserver> observer, SyncAnchor from) = 0;
  // Called exactly once with the anchor that a change enumeration would end at now; absent when
  // the enumerator has none (the system then does not enumerate changes).
  virtual void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> completion) = 0;
  // The system is done with the enumerator; it makes no further calls after this one.
  virtual void invalidate() = 0;
};

}  // namespace orvane::fileprovider
