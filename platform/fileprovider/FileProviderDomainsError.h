#pragma once

// The domain manager's own failure (FileProviderDomains); the system's answers pass through as the
// errors they are.

#include <exception>
#include <string>

#include "platform/fileprovider/ItemIdentifier.h"

namespace orvane::fileprovider {

class FileProviderDomainsError : public std::exception {
 public:
  enum class Kind {
    unknownDomain,  // the system holds no domain with that identifier (it has no manager for it)
  };

  FileProviderDomainsError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  static FileProviderDomainsError unknownDomain(const DomainIdentifier& domain) {
    return {Kind::unknownDomain, "no file-provider domain " + domain};
  }

  Kind kind;
  std::string detail;
};

}  // namespace orvane::fileprovider
