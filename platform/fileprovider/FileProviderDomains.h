#pragma once

// The domain manager as the application uses it: blocking calls, safe from any thread, each
// returning once the system has answered. Registering, renaming and removing domains, listing them,
// telling the system that a container changed or that an error no longer holds, and where the user
// sees a domain's folder.
//
// Every call throws FileProviderDomainsError unknownDomain when the system holds no domain with the
// identifier it names (add excepted), CancellationError when `stop` is requested before the answer
// came (the request itself may still go on), or the error the system answered with.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/fileprovider/Domain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/ItemIdentifier.h"

namespace orvane::fileprovider {

// What a confirmed removal left behind: the folders in the home that the files not yet written
// back were moved to (normally none or one).
struct DomainRemoved {
  std::vector<std::filesystem::path> recoveryFolders;
  friend bool operator==(const DomainRemoved&, const DomainRemoved&) = default;
};

class FileProviderDomains {
 public:
  virtual ~FileProviderDomains() = default;

  // Registers the domain, or renames it when its identifier is registered under another display
  // name; returns when the file-provider process has taken the change.
  virtual void add(const Domain& domain, std::stop_token stop) = 0;
  // Returns when the file-provider process has let the domain go; its files not yet written back
  // were moved to the recovery folders named in the result. The display name is not looked at.
  virtual DomainRemoved remove(const Domain& domain, std::stop_token stop) = 0;
  // In the order they were registered.
  virtual std::vector<Domain> list(std::stop_token stop) = 0;

  // The system enumerates the container's changes again. `container` is an item identifier,
  // rootContainer or workingSet.
  virtual void signalEnumerator(const DomainIdentifier& domain, const ItemIdentifier& container,
                                std::stop_token stop) = 0;
  // The system retries what failed with that error (notAuthenticated, insufficientQuota).
  virtual void signalErrorResolved(const DomainIdentifier& domain, FileProviderError::Kind error,
                                   std::stop_token stop) = 0;
  // The folder the user sees for the domain's root (its mount folder).
  virtual std::filesystem::path userVisibleFolder(const DomainIdentifier& domain, std::stop_token stop) = 0;
};

}  // namespace orvane::fileprovider
