/*
 * Answers the system's listing and change requests for one container from the mirror database.
 * containerRows() picks the rows for the container kind. currentItems() reports late folder twins,
 * gives each sibling group distinct shown names and sorts by those names. enumerateItems() needs a
 * stored cursor and sends the items in batches. enumerateChanges() compares the system's anchor
 * with the domain's. When they differ, it resends every deleted id and every current item.
 */
#include "fileprovider/OrvaneEnumerator.h"

#include <algorithm>
#include <unordered_map>
#include <set>

#include "fileprovider/ExtensionLog.h"
#include "fileprovider/OrvaneItem.h"
#include "kit/sync/FinderNaming.h"
#include "kit/writeback/LateFolderTwins.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/text/LocalizedStandardCompare.h"

namespace orvane::extension {
namespace {

namespace fp = fileprovider;

// Splits into consecutive runs of batchSize, moving the elements. For example, 1201 items give
// batches of 500, 500 and 201; no items give no batches.
template <class T>
std::vector<std::vector<T>> batches(std::vector<T> all) {
  std::vector<std::vector<T>> out;
  for (std::size_t at = 0; at < all.size(); at += OrvaneEnumerator::batchSize) {
    auto end = std::min(all.size(), at + OrvaneEnumerator::batchSize);
    out.emplace_back(std::make_move_iterator(all.begin() + at), std::make_move_iterator(all.begin() + end));
  }
  return out;
}

// Converts each OrvaneItem pointer to its fp::Item base, the type the observers take.
std::vector<std::shared_ptr<const fp::Item>> asItems(const std::vector<std::shared_ptr<const OrvaneItem>>& items) {
  return {items.begin(), items.end()};
}

// The key of the parent the file manager shows: all trashed rows are siblings in the trash,
// workspaces are siblings at the root.
std::string siblingGroup(const SyncItem& row) {
  if (row.trashedAt) return "trash";
  return row.parentId.value_or("");
}

// Any exception from read becomes an empty optional, so an unreadable value is handled the same as
// an absent one.
template <class Read>
auto readOrNothing(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

OrvaneEnumerator::OrvaneEnumerator(fp::ItemIdentifier containerItemIdentifier, std::string domain,
                                   std::shared_ptr<const SyncDatabase> database,
                                   std::shared_ptr<const url::URL> webBaseURL,
                                   std::function<void(const std::vector<SyncItem>&)> lateTwinsSeen)
    : containerItemIdentifier_(std::move(containerItemIdentifier)),
      domain_(std::move(domain)),
      database_(std::move(database)),
      webBaseURL_(std::move(webBaseURL)),
      lateTwinsSeen_(std::move(lateTwinsSeen)) {}

std::vector<SyncItem> OrvaneEnumerator::containerRows() const {
  std::vector<SyncItem> rows;
  // Root lists untrashed workspaces. The working set keeps trashed rows but drops locally purged
  // ones. The trash lists only trashed rows. Any other id lists that parent's untrashed children.
  if (containerItemIdentifier_ == fp::rootContainer) {
    rows = database_->workspaces(domain_);
    std::erase_if(rows, [](const SyncItem& row) { return row.trashedAt.has_value(); });
  } else if (containerItemIdentifier_ == fp::workingSet) {
    rows = database_->allItems(domain_);
    std::erase_if(rows, [](const SyncItem& row) { return row.locallyPurged; });
  } else if (containerItemIdentifier_ == fp::trashContainer) {
    rows = database_->trashedItems(domain_);
  } else {
    rows = database_->children(containerItemIdentifier_, domain_);
    std::erase_if(rows, [](const SyncItem& row) { return row.trashedAt.has_value(); });
  }
  return rows;
}

std::vector<std::shared_ptr<const OrvaneItem>> OrvaneEnumerator::currentItems() const {
  std::vector<SyncItem> rows = containerRows();
  std::set<std::string> lateTwins;
  // Twins are looked for only when the domain has folder twin watches; their ids let the
  // disambiguation yield their names.
  if (const auto watches = database_->folderTwinWatches(domain_); !watches.empty()) {
    const std::vector<SyncItem> twins = lateFolderTwins::among(watches, rows);
    for (const SyncItem& twin : twins) lateTwins.insert(twin.id);
    // The callback is skipped when it is unset or no twin was found.
    if (!twins.empty() && lateTwinsSeen_) lateTwinsSeen_(twins);
  }

  // Each sibling group's rows are moved out for the disambiguation and back again, so that the
  // rows keep the database's order; groups are disjoint, so every row gets one shown name.
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  // Groups hold row indices, so that rows can be put back at their original positions after
  // naming.
  for (std::size_t i = 0; i < rows.size(); ++i) groups[siblingGroup(rows[i])].push_back(i);
  std::vector<std::string> shown(rows.size());
  for (const auto& [key, members] : groups) {
    std::vector<SyncItem> siblings;
    siblings.reserve(members.size());
    for (auto i : members) siblings.push_back(std::move(rows[i]));
    // names[k] is taken as the shown name of siblings[k], and siblings are moved back in the same
    // order below.
    auto names = FinderNaming::disambiguate(siblings, lateTwins);
    for (std::size_t k = 0; k < members.size(); ++k) {
      shown[members[k]] = std::move(names[k].finderName);
      rows[members[k]] = std::move(siblings[k]);
    }
  }

  // The file manager's order of names; equal names keep the database's order.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only orderedAscending counts as less. Names that compare equal keep their database order
  // because the sort is stable.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return text::localizedStandardCompare(shown[a], shown[b]) == text::ComparisonResult::orderedAscending;
  });

  std::vector<std::shared_ptr<const OrvaneItem>> items;
  items.reserve(rows.size());
  for (auto i : order) {
    // order is a permutation, so each row and shown name is moved out exactly once.
    items.push_back(std::make_shared<const OrvaneItem>(std::move(rows[i]), std::move(shown[i]), webBaseURL_));
  }
  return items;
}

std::vector<fp::ItemIdentifier> OrvaneEnumerator::deletedIdentifiers() const {
  std::set<std::string> ids;  // each once, in plain byte order
  // The set drops an id that is both tombstoned and locally purged, and sorts by bytes.
  for (auto& id : database_->tombstonedIds(domain_)) ids.insert(std::move(id));
  for (auto& id : database_->locallyPurgedIds(domain_)) ids.insert(std::move(id));
  return {ids.begin(), ids.end()};
}

void OrvaneEnumerator::enumerateItems(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page) {
  const std::string& container = containerItemIdentifier_;
  // hasCursor feeds only the log line; the check below reads the cursor again.
  const bool hasCursor = readOrNothing([&] { return database_->cursor(domain_); }).has_value();
  extensionLog().notice("[OrvaneEnumerator] enumerateItems START container=" + container +
                        " hasCursor=" + (hasCursor ? "1" : "0"));
  // A failed read counts as no cursor, so the listing fails with serverUnreachable instead of an
  // empty list.
  if (!readOrNothing([&] { return database_->cursor(domain_); })) {
    // The application stores a cursor once it has listed the quivel; until then nothing here
    // is trustworthy, and the system retries once the error is resolved.
    extensionLog().notice("[OrvaneEnumerator] enumerateItems FAIL container=" + container +
                          " error=serverUnreachable (no cursor)");
    observer->finishEnumeratingWithError(std::make_exception_ptr(fp::FileProviderError::serverUnreachable()));
    return;
  }
  std::vector<std::shared_ptr<const OrvaneItem>> items;
  try {
    items = currentItems();
  } catch (...) {
    auto error = std::current_exception();
    extensionLog().notice("[OrvaneEnumerator] enumerateItems FAIL container=" + container +
                          " error=" + fp::errorDescription(error));
    observer->finishEnumeratingWithError(error);
    return;
  }
  const std::size_t count = items.size();
  // The page argument is not consulted: every listing is sent as one page, whose batches are all
  // delivered before finishing.
  for (auto& batch : batches(asItems(items))) observer->didEnumerate(std::move(batch));
  extensionLog().notice("[OrvaneEnumerator] enumerateItems DONE container=" + container +
                        " items=" + std::to_string(count));
  observer->finishEnumerating(std::nullopt);
}

void OrvaneEnumerator::enumerateChanges(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor from) {
  const std::string& container = containerItemIdentifier_;
  // An unreadable anchor is treated like a missing one and reported as serverUnreachable.
  const auto anchorValue = readOrNothing([&] { return database_->syncAnchorValue(domain_); });
  if (!anchorValue) {
    extensionLog().notice("[OrvaneEnumerator] enumerateChanges FAIL container=" + container +
                          " error=serverUnreachable (no cursor)");
    observer->finishEnumeratingWithError(std::make_exception_ptr(fp::FileProviderError::serverUnreachable()));
    return;
  }
  fp::SyncAnchor current = utf8Data(*anchorValue);
  // An unchanged anchor means there are no changes to send; false means no further changes are
  // pending.
  if (current == from) {
    observer->finishEnumeratingChanges(std::move(current), false);
    return;
  }
  extensionLog().notice("[OrvaneEnumerator] enumerateChanges DELTA container=" + container + " anchor=" + *anchorValue);
  try {
    // Deletions go before updates. If a read throws, batches already sent stay sent and the error
    // ends the enumeration.
    for (auto& batch : batches(deletedIdentifiers())) observer->didDeleteItems(std::move(batch));
    for (auto& batch : batches(asItems(currentItems()))) observer->didUpdate(std::move(batch));
  } catch (...) {
    observer->finishEnumeratingWithError(std::current_exception());
    return;
  }
  observer->finishEnumeratingChanges(std::move(current), false);
}

void OrvaneEnumerator::currentSyncAnchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) {
  const auto anchorValue = readOrNothing([&] { return database_->syncAnchorValue(domain_); });
  // A missing or unreadable anchor becomes empty bytes, not nullopt.
  completion(utf8Data(anchorValue.value_or("")));
}

}  // namespace orvane::extension
