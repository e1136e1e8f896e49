/*
 * Builds the host's folders from the application group's container and the user's home. A domain's
 * replica and cache folders sit directly below FileProvider and Caches/FileProvider, under the
 * name domainFolderName gives. forAppGroup fills all four places in one step.
 */
#include "platform/fileprovider/host/HostPlaces.h"

#include <cstdlib>

#include "platform/container/Container.h"
#include "platform/container/SocketFolder.h"
#include "platform/fileprovider/host/DomainFolderName.h"

namespace orvane::fileprovider::host {

std::filesystem::path HostPlaces::replicaFolder(std::string_view domain) const {
  return fileProviderFolder / domainFolderName(domain);
}

std::filesystem::path HostPlaces::cacheFolder(std::string_view domain) const {
  return cachesFolder / domainFolderName(domain);
}

std::optional<HostPlaces> HostPlaces::forAppGroup(std::string_view appGroup) {
  const auto container = container::groupContainerPath(appGroup);
  if (!container) return std::nullopt;
  std::filesystem::path home;
  // ORVANE_HOME wins over HOME and is made absolute against the current directory. An empty value
  // counts as unset, so ORVANE_HOME="" falls back to HOME.
  if (const char* orvaneHome = std::getenv("ORVANE_HOME"); orvaneHome && *orvaneHome) {
    home = std::filesystem::absolute(orvaneHome);
  } else if (const char* userHome = std::getenv("HOME"); userHome && *userHome) {
    home = userHome;
  } else {
    // With neither variable set there is no home, so there are no places even when the container
    // is known.
    return std::nullopt;
  }
  return HostPlaces{*container / "FileProvider", *container / "Caches" / "FileProvider", home,
                    container::socketPath("fp.sock")};
}

}  // namespace orvane::fileprovider::host
