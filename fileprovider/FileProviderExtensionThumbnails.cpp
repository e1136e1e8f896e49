// Thumbnails: each call runs as one task in which every identifier gets a thread of its own, all
// started at once; the task ends with the final completion once every one has replied.

#include <thread>
#include <vector>

#include "fileprovider/FileProviderExtension.h"
#include "fileprovider/ThumbnailSource.h"
#include "platform/concurrency/LaunchTask.h"

namespace orvane::extension {

namespace fp = fileprovider;

fp::ProgressPtr FileProviderExtension::fetchThumbnails(
    const std::vector<fp::ItemIdentifier>& itemIdentifiers, fp::ThumbnailSize,
    std::function<void(const fp::ItemIdentifier&, std::optional<fp::Bytes>, std::exception_ptr)> perThumbnail,
    fp::ErrorCompletion completion) {
  auto progress = progress::Progress::make(static_cast<std::int64_t>(itemIdentifiers.size()));
  // The task keeps the instance alive past invalidate() and release, as a fetch does.
  launchTask([self = std::static_pointer_cast<const FileProviderExtension>(shared_from_this()),
              identifiers = itemIdentifiers, progress, perThumbnail = std::move(perThumbnail),
              completion = std::move(completion)] {
    {
      std::vector<std::jthread> children;
      children.reserve(identifiers.size());
      for (const auto& identifier : identifiers) {
        children.emplace_back([&] {
          auto image = self->thumbnailData(identifier);
          progress->addCompletedUnitCount(1);
          perThumbnail(identifier, image ? std::optional<fp::Bytes>(std::in_place, image->begin(), image->end())
                                         : std::nullopt,
                       nullptr);
        });
      }
    }  // joins every child
    completion(nullptr);
  });
  return progress;
}

std::optional<std::string> FileProviderExtension::thumbnailData(const fp::ItemIdentifier& identifier) const {
  return ThumbnailSource{mirror_.database.get(), *apiClient_, domain_, thumbnailCache_,
                         *process_->services().urlSession}
      .data(identifier);
}

}  // namespace orvane::extension
