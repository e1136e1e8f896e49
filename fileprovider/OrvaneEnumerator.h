#pragma once

// Lists one container of a domain from the mirror database, never from the service: the root
// (the quivel's workspaces), the working set (every row not purged locally), the trash, or a
// workspace or folder by id. Siblings that share a name get distinct shown names, and the list
// is in the file manager's order of names. Every listing is one page, in batches of at most 500.
//
// Changes are reported against the domain's sync anchor (the change-feed cursor, "#", and the
// content generation), which the application's ingest moves: on any anchor change the whole
// domain's deleted ids and the container's whole listing are reported again.
//
// Answers on the calling thread before returning. Holds no state beyond its fixed fields, so
// several may run at once; the database handle serialises their reads.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/sync/SyncDatabase.h"
#include "platform/fileprovider/Enumerator.h"
#include "platform/url/URL.h"

namespace orvane::extension {

class OrvaneItem;

class OrvaneEnumerator final : public fileprovider::Enumerator {
 public:
  static constexpr std::size_t batchSize = 500;

  // lateTwinsSeen hears of the late folder twins (kit/writeback/LateFolderTwins.h) a listing
  // comes upon, which yield their name to the user's folder in it; it must not block.
  OrvaneEnumerator(fileprovider::ItemIdentifier containerItemIdentifier, std::string domain,
                   std::shared_ptr<const SyncDatabase> database, std::shared_ptr<const url::URL> webBaseURL,
                   std::function<void(const std::vector<SyncItem>&)> lateTwinsSeen = {});

  void enumerateItems(std::shared_ptr<fileprovider::EnumerationObserver> observer,
                      fileprovider::Page startingAt) override;
  void enumerateChanges(std::shared_ptr<fileprovider::ChangeObserver> observer,
                        fileprovider::SyncAnchor from) override;
  // The empty anchor when the domain has none yet or it cannot be read.
  void currentSyncAnchor(std::function<void(std::optional<fileprovider::SyncAnchor>)> completion) override;
  void invalidate() override {}

  // The container's items in their final order. Throws the database's error.
  std::vector<std::shared_ptr<const OrvaneItem>> currentItems() const;
  // The domain's ids deleted on the service or purged locally, each once, in plain byte order.
  // Throws the database's error.
  std::vector<fileprovider::ItemIdentifier> deletedIdentifiers() const;

 private:
  std::vector<SyncItem> containerRows() const;

  const fileprovider::ItemIdentifier containerItemIdentifier_;
  const std::string domain_;
  const std::shared_ptr<const SyncDatabase> database_;
  const std::shared_ptr<const url::URL> webBaseURL_;
  const std::function<void(const std::vector<SyncItem>&)> lateTwinsSeen_;
};

}  // namespace orvane::extension
