/*
 * Resolves a dropped path to a mirror item in two blocking steps. lookUpFileProviderIdentifiers
 * turns the callback-style system lookup into a wait on a condition variable. mountRef then checks
 * the two identifiers against the sync database. lookupThrough adapts domain management's
 * completion, and resolveMount chains both steps, giving none at the first missing piece.
 */
#include "app/transfer/MountRef.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/transfer/ByteSize.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/transfer/TransferDraft.h"
#include "platform/fileprovider/Domain.h"

namespace orvane::app {

MountIdentifierLookup lookupThrough(std::shared_ptr<fileprovider::DomainManagement> domains) {
  return [domains = std::move(domains)](const std::filesystem::path& path, auto completion) {
    domains->getIdentifierForUserVisibleFile(
        path, [completion = std::move(completion)](std::optional<fileprovider::ItemIdentifier> item,
                                                   std::optional<fileprovider::DomainIdentifier> domain,
                                                   std::exception_ptr error) {
          // An error discards any identifiers that came with it.
          if (error) return completion(std::nullopt, std::nullopt);
          completion(std::move(item), std::move(domain));
        });
  };
}

std::optional<MountIdentifiers> lookUpFileProviderIdentifiers(const MountIdentifierLookup& lookup,
                                                              const std::filesystem::path& path,
                                                              std::stop_token stop) {
  // Shared with the completion, which may outlive this call when the wait is stopped.
  struct Answer {
    std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    bool done = false;
    std::optional<MountIdentifiers> ids;
  };
  if (!lookup) return std::nullopt;
  auto answer = std::make_shared<Answer>();
  lookup(path, [answer](std::optional<std::string> item, std::optional<std::string> domain) {
    std::lock_guard lock(answer->mutex);
    // Only the first answer counts; a repeated call to the completion changes nothing.
    if (answer->done) return;
    answer->done = true;
    if (item && domain) answer->ids = MountIdentifiers{std::move(*item), std::move(*domain)};
    answer->changed.notify_all();
  });
  // Made before the lock is taken: with stop already requested it runs at once, here.
  std::stop_callback wake(stop, [&answer] {
    // Notifying under the mutex means a waiter between its predicate check and its sleep cannot
    // miss the wake.
    std::lock_guard lock(answer->mutex);
    answer->changed.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  answer->changed.wait(lock, [&] { return answer->done || stop.stop_requested(); });
  // done is checked first, so an answer that arrived before a stop is still returned.
  if (!answer->done) return std::nullopt;
  return answer->ids;
}

std::optional<MountRef> mountRef(const std::string& itemId, const std::string& domainId, const SyncDatabase& db) {
  try {
    // The domain must be known to the mirror. An item that lies in another domain than the one the
    // system named, or that is trashed, gives none.
    if (!db.domainUsername(domainId)) return std::nullopt;
    const std::optional<SyncItem> item = db.item(itemId);
    if (!item || item->domainId != domainId || item->trashedAt) return std::nullopt;
    const std::optional<DraftItemKind> kind = TransferDraftItemMapping::kind(*item);
    if (!kind) return std::nullopt;
    // knownByteCount makes a negative stored size 0 and a NaN or absent one none.
    return MountRef{item->id, *kind == DraftItemKind::orvaneFolder, TransferDraftItemMapping::displayName(*item),
                    knownByteCount(item->size)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<MountRef> resolveMount(const MountIdentifierLookup& lookup, const SyncDatabase* db,
                                     const std::filesystem::path& path, std::stop_token stop) {
  if (db == nullptr) return std::nullopt;
  const auto ids = lookUpFileProviderIdentifiers(lookup, path, std::move(stop));
  if (!ids) return std::nullopt;
  return mountRef(ids->item, ids->domain, *db);
}

}  // namespace orvane::app
