#pragma once

// The file-provider framework's own errors (domain NSFileProviderErrorDomain): what an extension
// reports to the system when an item cannot be served or changed. They carry no payload.

#include <exception>
#include <string>

namespace orvane::fileprovider {

class FileProviderError : public std::exception {
 public:
  enum class Kind {
    notAuthenticated = -1000,   // the account needs to sign in again
    syncAnchorExpired = -1002,  // the anchor a change enumeration started from is too old; list again
    insufficientQuota = -1003,  // the service has no room for the change
    serverUnreachable = -1004,  // the service cannot be reached now; the system retries later
    noSuchItem = -1005,         // the identifier names no item
    cannotSynchronize = -2005,  // the domain cannot synchronise at all
    excludedFromSync = -2010,   // the item is never synchronised (ignored names, links)
  };

  explicit FileProviderError(Kind kind);
  const char* what() const noexcept override { return description_.c_str(); }
  int code() const { return static_cast<int>(kind); }

  static FileProviderError notAuthenticated() { return FileProviderError(Kind::notAuthenticated); }
  static FileProviderError syncAnchorExpired() { return FileProviderError(Kind::syncAnchorExpired); }
  static FileProviderError insufficientQuota() { return FileProviderError(Kind::insufficientQuota); }
  static FileProviderError serverUnreachable() { return FileProviderError(Kind::serverUnreachable); }
  static FileProviderError noSuchItem() { return FileProviderError(Kind::noSuchItem); }
  static FileProviderError cannotSynchronize() { return FileProviderError(Kind::cannotSynchronize); }
  static FileProviderError excludedFromSync() { return FileProviderError(Kind::excludedFromSync); }

  Kind kind;

 private:
  std::string description_;
};

}  // namespace orvane::fileprovider
