#pragma once

// Whether a file the user dropped is an item of a synced quivel, as the file-provider mount shows
// it, and if so which one. The system tells the item and domain identifiers of a path; the mirror
// database then says what the item is. Staging sends such an item by its id instead of reading
// its bytes.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace orvane {
class SyncDatabase;
}
namespace orvane::fileprovider {
class DomainManagement;
}

namespace orvane::app {

struct MountRef {
  std::string orvaneId;              // the service's id, the mirror row's id and the item identifier
  bool isFolder = false;             // folders and workspaces
  std::string name;                  // a file's Finder name, else the item's name
  std::optional<std::int64_t> size;  // none when the mirror has no size (or none that is finite)
  friend bool operator==(const MountRef&, const MountRef&) = default;
};

// The system's lookup of a path's item and domain (DomainManagement::getIdentifierForUserVisibleFile
// in real use). It calls its completion exactly once, on any thread, possibly before it returns;
// a failed lookup answers with neither id.
using MountIdentifierLookup = std::function<void(
    const std::filesystem::path& path,
    std::function<void(std::optional<std::string> itemId, std::optional<std::string> domainId)> completion)>;

// The lookup through the system's domain management; an error answers with neither id.
MountIdentifierLookup lookupThrough(std::shared_ptr<fileprovider::DomainManagement> domains);

struct MountIdentifiers {
  std::string item;
  std::string domain;
};

// Blocks until the lookup answers or stop is requested. An answer missing either identifier gives
// none; so does a stop. Run it on a worker.
std::optional<MountIdentifiers> lookUpFileProviderIdentifiers(const MountIdentifierLookup& lookup,
                                                              const std::filesystem::path& path,
                                                              std::stop_token stop);

// The item as a ref when the mirror knows the domain, holds the item in that domain untrashed, and
// the item is a file, folder or workspace; none otherwise, also when a read throws. Blocking read.
std::optional<MountRef> mountRef(const std::string& itemId, const std::string& domainId, const SyncDatabase& db);

// Both steps; none without a database.
std::optional<MountRef> resolveMount(const MountIdentifierLookup& lookup, const SyncDatabase* db,
                                     const std::filesystem::path& path, std::stop_token stop);

}  // namespace orvane::app
