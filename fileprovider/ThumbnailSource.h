#pragma once

// One item's thumbnail: the cached image while the file's active version is unchanged, otherwise
// the image behind the live thumbnail address the service gives for the file, downloaded without
// any credentials and then cached. Only files whose extension qualifies get one.
//
// Never fails: no database, no row, an ineligible item, a failed lookup, a record without an
// address and a failed download all give none (the last two logged, never with the address).
// A download's temporary file is removed whatever its outcome.
//
// Holds references only: build one for a call and drop it before the parts it names. Safe from
// any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fileprovider/ThumbnailCache.h"
#include "kit/client/APIClient.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/http/URLSession.h"

namespace orvane::extension {

struct ThumbnailSource {
  const SyncDatabase* database;  // none when the instance has no open database
  const APIClient& apiClient;
  const std::string& domain;
  const ThumbnailCache& cache;
  http::URLSession& urlSession;

  // The cache key: it changes with the file's active version ("meta" while it has none).
  static std::string cacheKey(const SyncItem& row);

  std::optional<std::string> data(const std::string& itemId) const;

 private:
  // The image behind the row's live thumbnail address, or none (logged).
  std::optional<std::string> download(const SyncItem& row) const;
};

}  // namespace orvane::extension
