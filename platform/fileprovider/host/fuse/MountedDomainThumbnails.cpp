// Thumbnails: the files a listing shows are offered to the prefetcher, which asks the extension
// for their images in the background, so the listing never waits for them.

#include "platform/fileprovider/host/fuse/MountedDomain.h"

#include "platform/fileprovider/ErrorDomain.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {

std::unique_ptr<ThumbnailPrefetcher> MountedDomain::makeThumbnails(const std::shared_ptr<ReplicatedExtension>& extension,
                                                                   const MountedDomainSettings& settings) {
  if (!settings.thumbnailCacheHome) return nullptr;
  auto thumbnailing = std::dynamic_pointer_cast<Thumbnailing>(extension);
  if (!thumbnailing) return nullptr;
  return std::make_unique<ThumbnailPrefetcher>(
      std::move(thumbnailing), std::make_shared<const FreedesktopThumbnails>(*settings.thumbnailCacheHome),
      settings.thumbnailLimits);
}

void MountedDomain::offerThumbnails(Inode folder, std::vector<ThumbnailCandidate> files) noexcept {
  try {
    // A folder that no longer shows (moved to the trash meanwhile) has no paths to name.
    const auto relative = replica_->path(folder);
    if (!relative) return;
    const auto where = mountPoint_ / *relative;
    for (auto& file : files) file.path = where / file.path;
    thumbnails_->prefetch(files);
  } catch (...) {
    static const log::Logger logger("app.orvane.desktop.fileprovider", "thumbnails");
    logger.error("orvane host: no thumbnails for a listing: " + errorDescription(std::current_exception()));
  }
}

bool MountedDomain::waitForThumbnails(std::chrono::milliseconds limit) {
  return !thumbnails_ || thumbnails_->waitUntilIdle(limit);
}

}  // namespace orvane::fileprovider::host
