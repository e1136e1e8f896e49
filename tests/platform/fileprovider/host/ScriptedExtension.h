/*
 * A fake ReplicatedExtension whose state the test writes under one mutex: items, deletions,
 * anchor, change mode and a one-shot hook. Each ScriptedEnumerator it hands out keeps the
 * extension alive through shared_from_this. It forwards listings to list() and change enumerations
 * to changes(); both copy the state under the lock and call the observer outside it. Held change
 * enumerations queue with their observer and starting anchor until answerHeld pops one and answers
 * it on the test's thread. The extension must be owned by a shared_ptr before enumerator() is
 * called.
 */
#pragma once

// An extension whose working set the test sets: listings in pages of two, changes since any
// other anchor as the whole set (split over two rounds with more coming), and, on request, an
// expired anchor, a failure, or change enumerations held until the test answers them. Every
// call is counted. Safe from any thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <utility>
#include <map>
#include <mutex>

#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/ReplicatedExtension.h"

namespace orvane::fileprovider::host::test {

class ScriptedExtension final : public ReplicatedExtension, public std::enable_shared_from_this<ScriptedExtension> {
 public:
  // What the next change enumerations do.
  enum class Changes { answer, expire, fail, hold };

  // Replaces the whole set and the anchor; listings and change rounds return the items in the
  // order given here.
  void set(std::vector<ItemProperties> items, std::string anchor) {
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
    anchor_ = bytesOf(anchor);
  }
  // These identifiers are reported deleted in the first round of every later change answer, not
  // just the next one.
  void setDeleted(std::vector<ItemIdentifier> deleted) {
    std::lock_guard lock(mutex_);
    deleted_ = std::move(deleted);
  }
  // Runs once, between the pages of the next listing: the service moving on mid-listing.
  void setBetweenPages(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    betweenPages_ = std::move(hook);
  }
  void setChanges(Changes mode) {
    std::lock_guard lock(mutex_);
    changes_ = mode;
  }

  int listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }
  // Change enumerations asked for (each counts once, however many rounds it takes).
  int changeRuns() const {
    std::lock_guard lock(mutex_);
    return changeRuns_;
  }
  std::vector<SyncAnchor> changesFrom() const {
    std::lock_guard lock(mutex_);
    return from_;
  }

  // Waits until a held change enumeration is there, then answers it as `answer` would.
  void answerHeld() {
    std::shared_ptr<ChangeObserver> observer;
    SyncAnchor from;
    {
      std::unique_lock lock(mutex_);
      if (!held_.wait_for(lock, std::chrono::seconds(30), [&] { return !heldObservers_.empty(); })) {
        throw std::runtime_error("no held change enumeration");
      }
      observer = heldObservers_.front().first;
      from = heldObservers_.front().second;
      heldObservers_.pop_front();
    }
    answer(*observer, from);
  }

  void invalidate() override {}

  // Only the root container resolves; any other identifier completes with noSuchItem. The
  // completion runs before returning, and no progress object is given.
  ProgressPtr item(const ItemIdentifier& identifier, ItemCompletion completion) override {
    if (identifier != rootContainer) {
      completion(nullptr, std::make_exception_ptr(FileProviderError::noSuchItem()));
      return nullptr;
    }
    ItemProperties root;
    // The root is its own parent, and both parts of its version are "root", which the updater test
    // reads back.
    root.itemIdentifier = root.parentItemIdentifier = std::string(rootContainer);
    root.filename = "Acme";
    root.contentType = ContentType::folder();
    root.capabilities = capability::allowsReading;
    root.itemVersion = {bytesOf("root"), bytesOf("root")};
    completion(std::make_shared<ItemSnapshot>(root), nullptr);
    return nullptr;
  }
  // Fetching, creating, modifying and deleting all fail at once through their completions, so a
  // test using them sees an error, never a change.
  ProgressPtr fetchContents(const ItemIdentifier&, const std::optional<ItemVersion>&,
                            FetchContentsCompletion completion) override {
    completion(std::nullopt, nullptr, std::make_exception_ptr(FileProviderError::noSuchItem()));
    return nullptr;
  }
  ProgressPtr createItem(ItemPtr, ItemFields, std::optional<std::filesystem::path>, CreateItemOptions,
                         ChangeItemCompletion completion) override {
    completion(nullptr, {}, false, std::make_exception_ptr(FileProviderError::cannotSynchronize()));
    return nullptr;
  }
  ProgressPtr modifyItem(ItemPtr, ItemVersion, ItemFields, std::optional<std::filesystem::path>, ModifyItemOptions,
                         ChangeItemCompletion completion) override {
    completion(nullptr, {}, false, std::make_exception_ptr(FileProviderError::cannotSynchronize()));
    return nullptr;
  }
  ProgressPtr deleteItem(const ItemIdentifier&, ItemVersion, DeleteItemOptions, ErrorCompletion completion) override {
    completion(std::make_exception_ptr(FileProviderError::cannotSynchronize()));
    return nullptr;
  }

  std::shared_ptr<Enumerator> enumerator(const ItemIdentifier&) override {
    return std::make_shared<ScriptedEnumerator>(shared_from_this());
  }

 private:
  static constexpr std::size_t pageSize = 2;

  std::vector<ItemPtr> snapshots() const {
    std::vector<ItemPtr> out;
    for (const auto& p : items_) out.push_back(std::make_shared<ItemSnapshot>(p));
    return out;
  }

  // A page is either the initial one or a one-byte page holding the index of the next item to
  // list.
  void list(EnumerationObserver& observer, const Page& page) {
    std::function<void()> hook;
    // The hook is taken with std::exchange so it fires once, and only on a later page. It runs
    // with the lock released, so it may call set() without deadlock.
    if (page != initialPageSortedByName()) {
      std::lock_guard lock(mutex_);
      hook = std::exchange(betweenPages_, nullptr);
    }
    if (hook) hook();
    std::vector<ItemPtr> items;
    {
      std::lock_guard lock(mutex_);
      // Only the first page counts, so a two-page listing adds one to listings_.
      if (page == initialPageSortedByName()) ++listings_;
      items = snapshots();
    }
    // Example with five items: page {2} sends items 2 and 3 and ends with next page {4}; page {4}
    // sends item 4 and ends with no next page.
    const std::size_t start = page == initialPageSortedByName() ? 0 : page.at(0);
    const std::size_t end = std::min(items.size(), start + pageSize);
    observer.didEnumerate({items.begin() + static_cast<std::ptrdiff_t>(start),
                           items.begin() + static_cast<std::ptrdiff_t>(end)});
    observer.finishEnumerating(end < items.size() ? std::optional<Page>(Page{static_cast<std::uint8_t>(end)})
                                                  : std::nullopt);
  }

  // Round one reports the deletions and the first item; the round from the "half" anchor the rest.
  void answer(ChangeObserver& observer, const SyncAnchor& from) {
    std::vector<ItemPtr> items;
    std::vector<ItemIdentifier> deleted;
    SyncAnchor anchor;
    {
      std::lock_guard lock(mutex_);
      items = snapshots();
      deleted = deleted_;
      anchor = anchor_;
    }
    // The round from "half" sends every item after the first and finishes at the current anchor
    // with nothing more to come.
    if (from == bytesOf("half")) {
      if (items.size() > 1) observer.didUpdate({items.begin() + 1, items.end()});
      observer.finishEnumeratingChanges(anchor, false);
      return;
    }
    if (!deleted.empty()) observer.didDeleteItems(deleted);
    if (!items.empty()) observer.didUpdate({items.front()});
    // The first round ends at anchor "half" with more to come, so the caller must ask again from
    // it.
    observer.finishEnumeratingChanges(bytesOf("half"), true);
  }

  void changes(std::shared_ptr<ChangeObserver> observer, const SyncAnchor& from) {
    Changes mode;
    {
      std::lock_guard lock(mutex_);
      mode = changes_;
      // The follow-up round from "half" is neither counted nor recorded, so changeRuns and
      // changesFrom see each enumeration once.
      if (from != bytesOf("half")) {
        ++changeRuns_;
        from_.push_back(from);
      }
      // Only first rounds are held; the round from "half" is answered at once even in hold mode.
      if (mode == Changes::hold && from != bytesOf("half")) {
        heldObservers_.emplace_back(observer, from);
        held_.notify_all();
        return;
      }
    }
    // expire and fail answer with an error and send no items or deletions.
    if (mode == Changes::expire) {
      observer->finishEnumeratingWithError(std::make_exception_ptr(FileProviderError::syncAnchorExpired()));
    } else if (mode == Changes::fail) {
      observer->finishEnumeratingWithError(std::make_exception_ptr(FileProviderError::serverUnreachable()));
    } else {
      answer(*observer, from);
    }
  }

  class ScriptedEnumerator final : public Enumerator {
   public:
    // Holding the owner strongly keeps the extension alive for as long as any enumerator exists.
    explicit ScriptedEnumerator(std::shared_ptr<ScriptedExtension> owner) : owner_(std::move(owner)) {}
    void enumerateItems(std::shared_ptr<EnumerationObserver> observer, Page startingAt) override {
      owner_->list(*observer, startingAt);
    }
    void enumerateChanges(std::shared_ptr<ChangeObserver> observer, SyncAnchor from) override {
      owner_->changes(std::move(observer), from);
    }
    // Reports the anchor last given to set(), read under the owner's lock.
    void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> completion) override {
      SyncAnchor anchor;
      {
        std::lock_guard lock(owner_->mutex_);
        anchor = owner_->anchor_;
      }
      completion(anchor);
    }
    void invalidate() override {}

   private:
    const std::shared_ptr<ScriptedExtension> owner_;
  };

  // mutable so the const counters can still lock it.
  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable held_;
  std::vector<ItemProperties> items_;
  std::vector<ItemIdentifier> deleted_;
  std::function<void()> betweenPages_;
  SyncAnchor anchor_;
  Changes changes_ = Changes::answer;
  int listings_ = 0;
  int changeRuns_ = 0;
  std::vector<SyncAnchor> from_;
  // Observer and starting anchor of each held enumeration, answered first in, first out.
  std::deque<std::pair<std::shared_ptr<ChangeObserver>, SyncAnchor>> heldObservers_;
};

}  // namespace orvane::fileprovider::host::test
