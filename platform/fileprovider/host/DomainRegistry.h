#pragma once

// The host's list of domains: FileProvider/domains.json in the container, a JSON array of
// {id, displayName, mountFolder, removing?}, shared by the application (which writes it) and the
// host (which mounts what it lists). A domain the application removes stays listed, marked
// removing, until the host has moved its unsent files to safety and taken it off the list: a
// removal that failed, or that no running host saw, is carried out by the next host.
//
// Every change is a read-modify-write under an exclusive FileLock (domains.lock beside it) and
// lands by rename of a temporary file, so readers, which take no lock, always see a whole list.
// Safe from any thread and any number of processes.
//
// Throws DomainControlError: registryUnreadable, registryWriteFailed, invalidDomain.

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fileprovider/Domain.h"
#include "platform/record/Fields.h"

namespace orvane::fileprovider::host {

struct RegisteredDomain {
  DomainIdentifier id;
  std::string displayName;
  std::string mountFolder;  // absolute path
  std::optional<bool> removing{};  // true: the application removed it; the host has yet to

  bool beingRemoved() const { return removing.value_or(false); }

  static constexpr auto fields() {
    using R = RegisteredDomain;
    return std::make_tuple(record::field("id", &R::id), record::field("displayName", &R::displayName),
                           record::field("mountFolder", &R::mountFolder), record::field("removing", &R::removing));
  }
  friend bool operator==(const RegisteredDomain&, const RegisteredDomain&) = default;
};

class DomainRegistry {
 public:
  // folder: the container's FileProvider folder (made on the first write); mountsRoot: where
  // mount folders are chosen.
  DomainRegistry(std::filesystem::path folder, std::filesystem::path mountsRoot);

  // In the order they were added; empty when the file does not exist.
  std::vector<RegisteredDomain> read() const;
  std::optional<RegisteredDomain> find(const DomainIdentifier& id) const;

  // Adds the domain, or renames it when its id is listed under another display name (it then gets
  // a mount folder for the new name); a domain marked removing is wanted again. Returns the entry
  // as listed.
  RegisteredDomain add(const Domain& domain);
  // Marks the entry removing; the entry, if any.
  std::optional<RegisteredDomain> markRemoving(const DomainIdentifier& id);
  // The entry removed, if any.
  std::optional<RegisteredDomain> remove(const DomainIdentifier& id);

  const std::filesystem::path& file() const { return file_; }

 private:
  void write(const std::vector<RegisteredDomain>& domains) const;

  const std::filesystem::path folder_;
  const std::filesystem::path mountsRoot_;
  const std::filesystem::path file_;
  const std::filesystem::path lockFile_;
};

}  // namespace orvane::fileprovider::host
