#include "fileprovider/ThumbnailCache.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "fileprovider/ExtensionLog.h"
#include "kit/client/KitInfo.h"
#include "platform/container/Container.h"

namespace orvane::extension {
namespace {

std::optional<std::filesystem::path> containerOrNothing() {
  try {
    return container::groupContainerPath(OrvaneIdentifiers::appGroup);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

ThumbnailCache::ThumbnailCache() {
  auto container = containerOrNothing();
  if (!container) {
    extensionLog().notice(
        "orvane fileprovider: thumbnail cache disabled \xE2\x80\x94 could not resolve App Group container");
    return;
  }
  directory_ = *container / "Caches" / "thumbnails";
  try {
    container::createGroupContainer(OrvaneIdentifiers::appGroup);  // private to the user
  } catch (const std::exception&) {
  }
  std::error_code ignored;
  std::filesystem::create_directories(*directory_, ignored);
}

std::optional<std::filesystem::path> ThumbnailCache::entry(const std::string& key) const {
  if (!directory_ || key.empty() || key == "." || key == ".." || key.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    return std::nullopt;
  }
  return *directory_ / key;
}

std::optional<std::string> ThumbnailCache::data(const std::string& key) const {
  auto path = entry(key);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

void ThumbnailCache::store(const std::string& key, const std::string& data) const {
  auto path = entry(key);
  if (!path) return;
  std::string side = (*directory_ / ".thumbnail-XXXXXX").string();
  int fd = ::mkstemp(side.data());
  if (fd < 0) return;
  ::close(fd);
  std::error_code error;
  {
    std::ofstream out(side, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(side, error);
      return;
    }
  }
  std::filesystem::rename(side, *path, error);
  if (error) std::filesystem::remove(side, error);
}

}  // namespace orvane::extension
