#pragma once

// Where the host keeps things for the signed-in user: the mounts under ~/Orvane ($ORVANE_HOME/Orvane
// when set), "Orvane Recovery" beside them, in the application-group container the registry and
// per-domain state (FileProvider/) and the content caches (Caches/FileProvider/), and the control
// socket "fp.sock" where container::socketPath puts sockets (a short path of its own).

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::fileprovider::host {

struct HostPlaces {
  std::filesystem::path fileProviderFolder;  // <container>/FileProvider
  std::filesystem::path cachesFolder;        // <container>/Caches/FileProvider
  std::filesystem::path home;                // holds "Orvane" and "Orvane Recovery"
  std::filesystem::path controlSocket;       // see container::socketPath

  std::filesystem::path mountsRoot() const { return home / "Orvane"; }
  const std::filesystem::path& socketPath() const { return controlSocket; }
  // A domain's own folders, named by domainFolderName: always one level below their root.
  std::filesystem::path replicaFolder(std::string_view domain) const;
  std::filesystem::path stagingFolder(std::string_view domain) const { return replicaFolder(domain) / "staging"; }
  std::filesystem::path cacheFolder(std::string_view domain) const;

  // For the application group's container; nullopt when the user's directories are unknown.
  static std::optional<HostPlaces> forAppGroup(std::string_view appGroup);
};

}  // namespace orvane::fileprovider::host
