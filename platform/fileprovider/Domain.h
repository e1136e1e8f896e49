#pragma once

// Domains and their managers: the system's side that an extension and the application call.
// A domain is one synchronised root the system shows (for us, one quivel). The system-wide part
// (DomainManagement) adds, removes and lists domains and gives the manager of a domain; a
// manager (DomainManager) takes signals about that domain. Both are implemented by the host;
// extensions and the application get them injected.
//
// Completions are called exactly once, on any thread, possibly before the call returns.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/ItemIdentifier.h"

namespace orvane::fileprovider {

struct Domain {
  DomainIdentifier identifier;
  std::string displayName;
  friend bool operator==(const Domain&, const Domain&) = default;
};

using ManagerCompletion = std::function<void(std::exception_ptr error)>;

class DomainManager {
 public:
  virtual ~DomainManager() = default;

  // Tells the system that the container's contents changed: it enumerates the container's
  // changes from its last anchor again.
  virtual void signalEnumerator(const ItemIdentifier& containerItemIdentifier, ManagerCompletion completion) = 0;
  // Tells the system that an error it was given no longer holds, so it retries what failed with it.
  virtual void signalErrorResolved(std::exception_ptr error, ManagerCompletion completion) = 0;
  // Where the user sees the item on disk.
  virtual void getUserVisibleURL(
      const ItemIdentifier& identifier,
      std::function<void(std::optional<std::filesystem::path> url, std::exception_ptr error)> completion) = 0;
};

class DomainManagement {
 public:
  virtual ~DomainManagement() = default;

  // The manager of the domain; null when the system has none for it.
  virtual std::shared_ptr<DomainManager> manager(const Domain& domain) = 0;

  virtual void add(const Domain& domain, ManagerCompletion completion) = 0;
  virtual void remove(const Domain& domain, ManagerCompletion completion) = 0;
  virtual void getDomains(std::function<void(std::vector<Domain> domains, std::exception_ptr error)> completion) = 0;
  // The item and domain a file the user sees on disk stands for.
  virtual void getIdentifierForUserVisibleFile(
      const std::filesystem::path& url,
      std::function<void(std::optional<ItemIdentifier> item, std::optional<DomainIdentifier> domain,
                         std::exception_ptr error)>
          completion) = 0;
};

}  // namespace orvane::fileprovider
