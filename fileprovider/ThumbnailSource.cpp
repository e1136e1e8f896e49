/*
 * Looks an item up in the sync database, answers from the disk cache when an entry exists for the
 * item's id and active version, and otherwise asks the API for the file record with intent
 * "thumbnail". It then downloads the address that record carries through the plain URL session and
 * stores the bytes under the same key. The download lands in a temporary folder and is read whole
 * before its file is removed. Every failure along the way becomes none rather than an exception.
 */
#include "fileprovider/ThumbnailSource.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "fileprovider/ExtensionLog.h"
#include "kit/client/KitInfo.h"
#include "kit/client/ThumbnailEligibility.h"
#include "platform/container/Container.h"

namespace orvane::extension {
namespace {

// The container's temporary folder; the system's when there is no container, since the image
// is still served then, only not cached.
std::filesystem::path downloadFolder() {
  // Both a thrown error and an empty answer from the container fall through to the system's
  // temporary folder.
  try {
    if (auto folder = container::createTemporaryDirectory(OrvaneIdentifiers::appGroup)) return *folder;
  } catch (const std::exception&) {
  }
  return std::filesystem::temp_directory_path();
}

// Reads in binary. A file that cannot be opened, or a stream error while reading, gives none; an
// empty file gives an empty string.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// For id "a1" at version "v7" the key is "a1-v7", and with no version it is "a1-meta". A new
// version therefore misses the old entry and downloads afresh.
std::string ThumbnailSource::cacheKey(const SyncItem& row) {
  return row.id + "-" + row.activeVersionId.value_or("meta");
}

std::optional<std::string> ThumbnailSource::data(const std::string& itemId) const {
  if (!database) return std::nullopt;
  std::optional<SyncItem> row;
  try {
    // A lookup that throws is treated like a missing row.
    row = database->item(itemId);
  } catch (...) {
    return std::nullopt;
  }
  if (!row || !ThumbnailEligibility::isThumbnailable(row->extension)) return std::nullopt;
  const std::string key = cacheKey(*row);
  // A hit skips both the API lookup and the download.
  if (auto cached = cache.data(key)) return cached;
  auto image = download(*row);
  if (image) cache.store(key, *image);
  return image;
}

std::optional<std::string> ThumbnailSource::download(const SyncItem& row) const {
  std::optional<url::URL> address;
  try {
    const auto record = apiClient.get<FileDTO>(APIPath("files").segment(row.id), domain,
                                               {url::QueryItem{"intent", "thumbnail"}});
    if (record.data && record.data->thumbnailUrl) address = url::URL::parse(*record.data->thumbnailUrl);
  } catch (...) {
  }
  if (!address) {
    extensionLog().notice("orvane fileprovider: no live thumbnail_url for " + row.id +
                          " (processing or fetch failed)");
    return std::nullopt;
  }

  std::optional<std::string> image;
  std::filesystem::path file;
  try {
    http::DownloadResult result = urlSession.download(http::Request(*address), downloadFolder());
    file = std::move(result.file);
    const int status = result.response.statusCode;
    // A status outside 200-299 leaves image empty, so the answer's file is only removed and never
    // cached.
    if (status >= 200 && status <= 299) image = readWhole(file);
  } catch (...) {
  }
  // Whatever the answer was, its file goes: an error page is of no use, and would pile up.
  if (!file.empty()) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  if (!image) extensionLog().error("orvane fileprovider: thumbnail download failed for " + row.id);
  return image;
}

}  // namespace orvane::extension
