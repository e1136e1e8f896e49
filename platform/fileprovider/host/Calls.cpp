/*
 * Drives each extension entry the way the system would and hands the caller its answer
 * synchronously. Every call wraps its completion in a CompletionGate named after the call and
 * sharing the context's fault log. It then starts the entry, takes the delivered value with
 * context.timeLimit and attaches the progress the entry returned. Enumerations open one enumerator
 * per request and run page or change rounds through fresh observers until no next page or no more
 * changes are reported. They invalidate the enumerator on every way out. Files the extension hands
 * over are moved into context.contentsFolder before the completion delivers.
 */
#include "platform/fileprovider/host/Calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

#include "platform/fileprovider/host/CompletionGate.h"

namespace orvane::fileprovider::host {
namespace {

// A listing that names more pages than this is taken to loop.
constexpr std::size_t maxPages = 100'000;

template <typename T>
std::shared_ptr<CompletionGate<T>> gate(const CallContext& context, std::string call) {
  // Shared, because a completion may run after the calling function has returned and must still
  // reach its gate.
  return std::make_shared<CompletionGate<T>>(std::move(call), context.faults);
}

// Moves a file the extension handed over into the host's folder, as the system takes it: a rename
// to a fresh name. Renaming over a reserved file instead would make ext4 write the whole file out
// first, as it does for any rename that replaces a file.
std::filesystem::path takeFile(const std::filesystem::path& from, const std::filesystem::path& folder) {
  // Created first so that the rename below has a target folder.
  std::filesystem::create_directories(folder);
  std::random_device random;
  for (;;) {
    char suffix[17];
    // The 16 hex digits and the terminating NUL fill the 17 bytes.
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    const std::filesystem::path name = folder / (std::string("fetched-") + suffix);
    // RENAME_NOREPLACE fails with EEXIST instead of replacing a file that already holds the name,
    // so a collision only costs a new suffix.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return name;
    const int error = errno;
    if (error == EEXIST) continue;
    // EXDEV means source and folder lie on different file systems, where rename cannot work, so
    // the file is copied and the source removed instead.
    if (error == EXDEV) {
      std::filesystem::copy_file(from, name);
      std::filesystem::remove(from);
      return name;
    }
    throw std::system_error(error, std::generic_category(), "move " + from.string());
  }
}

// Holds upTo (absent on the last page) or the error, depending on which finish method the
// extension called.
struct PageEnd {
  std::optional<Page> upTo;
  std::exception_ptr error;
};

class PageObserver final : public EnumerationObserver {
 public:
  PageObserver(const CallContext& context, std::string call)
      : faults_(context.faults), call_(call), end_(gate<PageEnd>(context, std::move(call))) {}

  void didEnumerate(std::vector<std::shared_ptr<const Item>> items) override {
    // A late batch is recorded as a fault but still kept.
    if (end_->delivered()) faults_->add(call_ + ": didEnumerate after the page finished");
    // Observer calls may come from any thread, so batches are appended under the mutex.
    std::lock_guard lock(mutex_);
    batches_.push_back(std::move(items));
  }
  void finishEnumerating(std::optional<Page> upTo) override { end_->deliver({std::move(upTo), nullptr}); }
  void finishEnumeratingWithError(std::exception_ptr error) override { end_->deliver({std::nullopt, error}); }

  PageEnd take(std::chrono::milliseconds limit) { return end_->take(limit); }
  std::vector<std::vector<ItemPtr>> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  const std::shared_ptr<FaultLog> faults_;
  const std::string call_;
  const std::shared_ptr<CompletionGate<PageEnd>> end_;

  std::mutex mutex_;  // guards the field below
  std::vector<std::vector<ItemPtr>> batches_;
};

// upTo and moreComing come from finishEnumeratingChanges; finishEnumeratingWithError leaves upTo
// empty.
struct ChangesEnd {
  std::optional<SyncAnchor> upTo;
  bool moreComing = false;
  std::exception_ptr error;
};

class ChangesObserver final : public ChangeObserver {
 public:
  ChangesObserver(const CallContext& context, std::string call)
      : faults_(context.faults), call_(call), end_(gate<ChangesEnd>(context, std::move(call))) {}

  void didUpdate(std::vector<std::shared_ptr<const Item>> items) override {
    noteLate("didUpdate");
    std::lock_guard lock(mutex_);
    // Kind and count are kept in arrival order because the items go to two separate lists:
    // updating 3 items and then deleting 2 gives {updated, 3}, {deleted, 2}.
    batches_.push_back({ChangeBatch::Kind::updated, items.size()});
    updated_.insert(updated_.end(), items.begin(), items.end());
  }
  void didDeleteItems(std::vector<ItemIdentifier> identifiers) override {
    noteLate("didDeleteItems");
    std::lock_guard lock(mutex_);
    batches_.push_back({ChangeBatch::Kind::deleted, identifiers.size()});
    deleted_.insert(deleted_.end(), identifiers.begin(), identifiers.end());
  }
  void finishEnumeratingChanges(SyncAnchor upTo, bool moreComing) override {
    end_->deliver({std::move(upTo), moreComing, nullptr});
  }
  void finishEnumeratingWithError(std::exception_ptr error) override { end_->deliver({std::nullopt, false, error}); }

  ChangesEnd take(std::chrono::milliseconds limit) { return end_->take(limit); }
  void appendTo(Changes& changes) {
    std::lock_guard lock(mutex_);
    changes.updated.insert(changes.updated.end(), updated_.begin(), updated_.end());
    changes.deleted.insert(changes.deleted.end(), deleted_.begin(), deleted_.end());
    // Appends rather than replaces, so the rounds of listChanges accumulate into one result.
    changes.batches.insert(changes.batches.end(), batches_.begin(), batches_.end());
  }

 private:
  void noteLate(const char* what) {
    if (end_->delivered()) faults_->add(call_ + ": " + what + " after the changes finished");
  }

  const std::shared_ptr<FaultLog> faults_;
  const std::string call_;
  const std::shared_ptr<CompletionGate<ChangesEnd>> end_;

  std::mutex mutex_;  // guards the fields below
  std::vector<ItemPtr> updated_;
  std::vector<ItemIdentifier> deleted_;
  std::vector<ChangeBatch> batches_;
};

}  // namespace

ItemReply callItem(ReplicatedExtension& extension, const CallContext& context, const ItemIdentifier& identifier) {
  auto done = gate<ItemReply>(context, "item(for: " + identifier + ")");
  auto progress = extension.item(identifier, [done](ItemPtr item, std::exception_ptr error) {
    // The progress slot stays null here; the caller fills it with what the entry returned.
    done->deliver({std::move(item), error, nullptr});
  });
  auto reply = done->take(context.timeLimit);
  reply.progress = progress;
  return reply;
}

FetchReply callFetchContents(ReplicatedExtension& extension, const CallContext& context,
                             const ItemIdentifier& identifier, const std::optional<ItemVersion>& version) {
  struct Delivered {
    FetchReply reply;
    std::string takeFailure;
  };
  std::string call = "fetchContents(for: " + identifier + ")";
  auto done = gate<Delivered>(context, call);
  // Copied by value, because the completion may run after this function returns, when context may
  // be gone.
  auto folder = context.contentsFolder;
  auto progress = extension.fetchContents(
      identifier, version,
      [done, folder](std::optional<std::filesystem::path> contents, ItemPtr item, std::exception_ptr error) {
        Delivered delivered{{std::nullopt, std::move(item), error, nullptr}, {}};
        if (contents) {
          try {
            // The file is moved on the completion's thread before deliver, so it already belongs
            // to the host when the call ends.
            delivered.reply.contents = takeFile(*contents, folder);
          } catch (const std::exception& e) {
            // Kept as text and thrown below on the calling thread, instead of escaping into the
            // extension code that called the completion.
            delivered.takeFailure = e.what();
          }
        }
        done->deliver(std::move(delivered));
      });
  auto delivered = done->take(context.timeLimit);
  if (!delivered.takeFailure.empty()) {
    throw TestHostError(TestHostError::Kind::fileNotTaken, call + ": " + delivered.takeFailure);
  }
  delivered.reply.progress = progress;
  return delivered.reply;
}

namespace {

// Shared by create and modify, which report the same four values.
ChangeItemCompletion deliverChange(const std::shared_ptr<CompletionGate<ChangeReply>>& done) {
  return [done](ItemPtr item, ItemFields pending, bool shouldFetch, std::exception_ptr error) {
    done->deliver({std::move(item), pending, shouldFetch, error, nullptr});
  };
}

}  // namespace

ChangeReply callCreateItem(ReplicatedExtension& extension, const CallContext& context, ItemProperties itemTemplate,
                           ItemFields fields, std::optional<std::filesystem::path> contents,
                           CreateItemOptions options) {
  auto done = gate<ChangeReply>(context, "createItem(basedOn: " + itemTemplate.itemIdentifier + ")");
  // The template reaches the extension as an ItemSnapshot, the immutable form the system hands in.
  auto progress = extension.createItem(std::make_shared<ItemSnapshot>(std::move(itemTemplate)), fields,
                                       std::move(contents), options, deliverChange(done));
  auto reply = done->take(context.timeLimit);
  reply.progress = progress;
  return reply;
}

ChangeReply callModifyItem(ReplicatedExtension& extension, const CallContext& context, ItemProperties item,
                           ItemVersion baseVersion, ItemFields changedFields,
                           std::optional<std::filesystem::path> newContents, ModifyItemOptions options) {
  auto done = gate<ChangeReply>(context, "modifyItem(" + item.itemIdentifier + ")");
  auto progress = extension.modifyItem(std::make_shared<ItemSnapshot>(std::move(item)), std::move(baseVersion),
                                       changedFields, std::move(newContents), options, deliverChange(done));
  auto reply = done->take(context.timeLimit);
  reply.progress = progress;
  return reply;
}

ErrorReply callDeleteItem(ReplicatedExtension& extension, const CallContext& context,
                          const ItemIdentifier& identifier, ItemVersion baseVersion, DeleteItemOptions options) {
  auto done = gate<std::exception_ptr>(context, "deleteItem(identifier: " + identifier + ")");
  auto progress = extension.deleteItem(identifier, std::move(baseVersion), options,
                                       [done](std::exception_ptr error) { done->deliver(error); });
  return {done->take(context.timeLimit), progress};
}

ErrorReply callPerformAction(ReplicatedExtension& extension, const CallContext& context,
                             const ActionIdentifier& action, const std::vector<ItemIdentifier>& identifiers) {
  // Custom actions are an optional interface, detected by casting the extension object.
  auto* actions = dynamic_cast<CustomAction*>(&extension);
  if (!actions) throw TestHostError(TestHostError::Kind::notOffered, "the extension offers no custom actions");
  auto done = gate<std::exception_ptr>(context, "performAction(" + action + ")");
  auto progress = actions->performAction(action, identifiers, [done](std::exception_ptr error) { done->deliver(error); });
  return {done->take(context.timeLimit), progress};
}

ThumbnailReply callFetchThumbnails(ReplicatedExtension& extension, const CallContext& context,
                                   const std::vector<ItemIdentifier>& identifiers, ThumbnailSize size) {
  auto* thumbnailing = dynamic_cast<Thumbnailing*>(&extension);
  if (!thumbnailing) throw TestHostError(TestHostError::Kind::notOffered, "the extension offers no thumbnails");
  struct Arrivals {
    std::mutex mutex;  // guards the field below
    std::vector<Thumbnail> thumbnails;
  };
  // Shared with the per-thumbnail callback, which may run on other threads and after this function
  // returns.
  auto arrivals = std::make_shared<Arrivals>();
  std::string call = "fetchThumbnails";
  auto done = gate<std::exception_ptr>(context, call);
  auto progress = thumbnailing->fetchThumbnails(
      identifiers, size,
      [arrivals](const ItemIdentifier& identifier, std::optional<Bytes> image, std::exception_ptr error) {
        std::lock_guard lock(arrivals->mutex);
        arrivals->thumbnails.push_back({identifier, std::move(image), error});
      },
      [done](std::exception_ptr error) { done->deliver(error); });
  // The thumbnails are copied only after the completion is taken.
  ThumbnailReply reply{{}, done->take(context.timeLimit), progress};
  {
    std::lock_guard lock(arrivals->mutex);
    reply.thumbnails = arrivals->thumbnails;
  }
  // Counts are kept by identifier, so an identifier repeated in the request is satisfied by one
  // reply. Replies for identifiers that were not requested are not checked.
  std::map<ItemIdentifier, int> counts;
  for (const auto& t : reply.thumbnails) ++counts[t.identifier];
  for (const auto& identifier : identifiers) {
    if (counts[identifier] == 0) {
      throw TestHostError(TestHostError::Kind::completionMissing, call + ": no thumbnail reply for " + identifier);
    }
    if (counts[identifier] > 1) {
      throw TestHostError(TestHostError::Kind::completedTwice, call + ": two thumbnail replies for " + identifier);
    }
  }
  return reply;
}

Listing listContainer(ReplicatedExtension& extension, const CallContext& context, const ItemIdentifier& container,
                      Page startingAt) {
  Listing listing;
  std::shared_ptr<Enumerator> enumerator;
  try {
    // A refused container ends up in listing.error with zero pages instead of being thrown.
    enumerator = extension.enumerator(container);
  } catch (...) {
    listing.error = std::current_exception();
    return listing;
  }
  std::optional<Page> page = std::move(startingAt);
  while (page) {
    // Past the page cap the enumerator is still invalidated before throwing, as on the normal
    // exit.
    if (listing.pages == maxPages) {
      enumerator->invalidate();
      throw TestHostError(TestHostError::Kind::endlessListing, "enumerateItems(" + container + ") never ends");
    }
    // A fresh observer per page, so a call that arrives after its page finished is recorded
    // against that page.
    auto observer = std::make_shared<PageObserver>(context, "enumerateItems(for: " + container + ")");
    enumerator->enumerateItems(observer, *page);
    auto end = observer->take(context.timeLimit);
    ++listing.pages;
    // Items sent before an error are kept in the listing.
    for (auto& batch : observer->batches()) {
      listing.batchSizes.push_back(batch.size());
      listing.items.insert(listing.items.end(), batch.begin(), batch.end());
    }
    if (end.error) {
      listing.error = end.error;
      break;
    }
    // A next page continues the loop; no next page ends it.
    page = std::move(end.upTo);
  }
  enumerator->invalidate();
  return listing;
}

Changes listChanges(ReplicatedExtension& extension, const CallContext& context, const ItemIdentifier& container,
                    SyncAnchor from) {
  Changes changes;
  std::shared_ptr<Enumerator> enumerator;
  try {
    enumerator = extension.enumerator(container);
  } catch (...) {
    changes.error = std::current_exception();
    return changes;
  }
  SyncAnchor anchor = std::move(from);
  // Each round starts from the anchor the previous round reached, under the same cap as pages.
  for (std::size_t round = 0;; ++round) {
    if (round == maxPages) {
      enumerator->invalidate();
      throw TestHostError(TestHostError::Kind::endlessListing, "enumerateChanges(" + container + ") never ends");
    }
    auto observer = std::make_shared<ChangesObserver>(context, "enumerateChanges(for: " + container + ")");
    enumerator->enumerateChanges(observer, anchor);
    auto end = observer->take(context.timeLimit);
    observer->appendTo(changes);
    if (end.error) {
      changes.error = end.error;
      break;
    }
    // Without an error the end came from finishEnumeratingChanges, so upTo holds a value for the
    // dereference below.
    changes.anchor = end.upTo;
    if (!end.moreComing) break;
    anchor = *end.upTo;
  }
  enumerator->invalidate();
  return changes;
}

AnchorReply callCurrentSyncAnchor(ReplicatedExtension& extension, const CallContext& context,
                                  const ItemIdentifier& container) {
  AnchorReply reply;
  std::shared_ptr<Enumerator> enumerator;
  try {
    enumerator = extension.enumerator(container);
  } catch (...) {
    reply.error = std::current_exception();
    return reply;
  }
  auto done = gate<std::optional<SyncAnchor>>(context, "currentSyncAnchor(" + container + ")");
  // An absent anchor stays absent in the reply.
  enumerator->currentSyncAnchor([done](std::optional<SyncAnchor> anchor) { done->deliver(std::move(anchor)); });
  reply.anchor = done->take(context.timeLimit);
  enumerator->invalidate();
  return reply;
}

}  // namespace orvane::fileprovider::host
