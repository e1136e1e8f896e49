#pragma once

// The system's calls into one extension, each waited for: the call is made as the system makes
// it, the host waits up to the time limit for its completion and returns what the completion
// brought. A completion that never comes or comes twice throws TestHostError (a later second
// completion goes to the fault log). Blocking; call from any thread but the extension's own
// completion threads.

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/ReplicatedExtension.h"
#include "platform/fileprovider/host/FaultLog.h"

namespace orvane::fileprovider::host {

struct ItemReply {
  ItemPtr item;
  std::exception_ptr error;
  ProgressPtr progress;
};

struct FetchReply {
  std::optional<std::filesystem::path> contents;  // the host's file, taken from the extension
  ItemPtr item;
  std::exception_ptr error;
  ProgressPtr progress;
};

struct ChangeReply {
  ItemPtr item;
  ItemFields stillPending;
  bool shouldFetchContent = false;
  std::exception_ptr error;
  ProgressPtr progress;
};

struct ErrorReply {
  std::exception_ptr error;
  ProgressPtr progress;
};

struct Thumbnail {
  ItemIdentifier identifier;
  std::optional<Bytes> image;
  std::exception_ptr error;
};

struct ThumbnailReply {
  std::vector<Thumbnail> thumbnails;  // in the order they arrived
  std::exception_ptr error;
  ProgressPtr progress;
};

// A whole container, page after page until the extension names no further page.
struct Listing {
  std::vector<ItemPtr> items;
  std::vector<std::size_t> batchSizes;  // one per didEnumerate, over all pages
  std::size_t pages = 0;
  std::exception_ptr error;  // the enumerator's refusal or a page's error; items so far are kept
};

// Changes from an anchor, asked again while the extension says more are coming.
struct ChangeBatch {
  enum class Kind { updated, deleted };
  Kind kind;
  std::size_t size;
};
struct Changes {
  std::vector<ItemPtr> updated;
  std::vector<ItemIdentifier> deleted;
  std::vector<ChangeBatch> batches;  // in the order they were reported
  std::optional<SyncAnchor> anchor;  // where the last finish ended
  std::exception_ptr error;
};

struct AnchorReply {
  std::optional<SyncAnchor> anchor;
  std::exception_ptr error;  // the enumerator's refusal
};

struct CallContext {
  std::chrono::milliseconds timeLimit;
  std::shared_ptr<FaultLog> faults;
  std::filesystem::path contentsFolder;  // where fetched files are moved to
};

ItemReply callItem(ReplicatedExtension& extension, const CallContext& context, const ItemIdentifier& identifier);

FetchReply callFetchContents(ReplicatedExtension& extension, const CallContext& context,
                             const ItemIdentifier& identifier, const std::optional<ItemVersion>& version);

ChangeReply callCreateItem(ReplicatedExtension& extension, const CallContext& context, ItemProperties itemTemplate,
                           ItemFields fields, std::optional<std::filesystem::path> contents,
                           CreateItemOptions options);

ChangeReply callModifyItem(ReplicatedExtension& extension, const CallContext& context, ItemProperties item,
                           ItemVersion baseVersion, ItemFields changedFields,
                           std::optional<std::filesystem::path> newContents, ModifyItemOptions options);

ErrorReply callDeleteItem(ReplicatedExtension& extension, const CallContext& context,
                          const ItemIdentifier& identifier, ItemVersion baseVersion, DeleteItemOptions options);

ErrorReply callPerformAction(ReplicatedExtension& extension, const CallContext& context,
                             const ActionIdentifier& action, const std::vector<ItemIdentifier>& identifiers);

ThumbnailReply callFetchThumbnails(ReplicatedExtension& extension, const CallContext& context,
                                   const std::vector<ItemIdentifier>& identifiers, ThumbnailSize size);

Listing listContainer(ReplicatedExtension& extension, const CallContext& context, const ItemIdentifier& container,
                      Page startingAt);

Changes listChanges(ReplicatedExtension& extension, const CallContext& context, const ItemIdentifier& container,
                    SyncAnchor from);

AnchorReply callCurrentSyncAnchor(ReplicatedExtension& extension, const CallContext& context,
                                  const ItemIdentifier& container);

}  // namespace orvane::fileprovider::host
