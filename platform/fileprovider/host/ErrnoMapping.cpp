/*
 * Turns an error carried in an exception_ptr into an errno by rethrowing it and matching its type.
 * Host refusals, staging failures, extension kinds, Cocoa kinds and URL loading codes each have
 * their own table, and any other exception becomes EIO. isUnreachable and the two refusal helpers
 * go through the same errnoFor, so each mapping is stated in one place. typedNameErrno checks a
 * typed name on its own.
 */
#include "platform/fileprovider/host/ErrnoMapping.h"

#include <cerrno>

#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/HostError.h"
#include "platform/fileprovider/host/StagingError.h"
#include "platform/http/URLError.h"
#include "platform/text/UnicodeText.h"

namespace orvane::fileprovider::host {

namespace {

// Every kind is listed, so the return after the switch is reached only for a value outside the
// enumeration.
int errnoForFileProvider(FileProviderError::Kind kind) {
  switch (kind) {
    case FileProviderError::Kind::noSuchItem: return ENOENT;
    case FileProviderError::Kind::notAuthenticated: return EACCES;
    case FileProviderError::Kind::insufficientQuota: return ENOSPC;
    case FileProviderError::Kind::serverUnreachable: return ENETUNREACH;
    case FileProviderError::Kind::cannotSynchronize:
    case FileProviderError::Kind::syncAnchorExpired:
    case FileProviderError::Kind::excludedFromSync: return EIO;
  }
  return EIO;
}

int errnoForCocoa(CocoaError::Kind kind) {
  switch (kind) {
    case CocoaError::Kind::fileWriteNoPermission: return EACCES;
    case CocoaError::Kind::fileWriteInvalidFileName: return EINVAL;
    case CocoaError::Kind::featureUnsupported: return EPERM;
    case CocoaError::Kind::userCancelled: return EINTR;
    // Kinds not named above, including any added later, read as EIO.
    default: return EIO;
  }
}

// The connection failures that mean "no network" rather than "the service said no".
bool isConnectionFailure(int code) {
  switch (code) {
    case http::URLError::cannotFindHost:
    case http::URLError::cannotConnectToHost:
    case http::URLError::networkConnectionLost:
    case http::URLError::dnsLookupFailed:
    case http::URLError::notConnectedToInternet: return true;
    default: return false;
  }
}

// A URL timeout keeps its own errno, ETIMEDOUT, so isUnreachable does not count it as offline;
// only the five connection failures give ENETUNREACH.
int errnoForURL(int code) {
  if (code == http::URLError::timedOut) return ETIMEDOUT;
  return isConnectionFailure(code) ? ENETUNREACH : EIO;
}

}  // namespace

int errnoFor(const std::exception_ptr& error) {
  if (!error) return 0;
  try {
    std::rethrow_exception(error);
  } catch (const HostError& e) {
    // Any host kind but nameTaken, which here is namespaceTimedOut, gives ETIMEDOUT.
    return e.kind == HostError::Kind::nameTaken ? EEXIST : ETIMEDOUT;
  } catch (const StagingError& e) {
    if (e.kind == StagingError::Kind::noContents) return EIO;
    // An io failure passes its own errno through when it has one; an io failure carrying 0, and
    // any other kind, give EBADF.
    return e.kind == StagingError::Kind::io && e.error != 0 ? e.error : EBADF;
  } catch (const FileProviderError& e) {
    return errnoForFileProvider(e.kind);
  } catch (const CocoaError& e) {
    return errnoForCocoa(e.kind);
  } catch (const http::URLError& e) {
    return errnoForURL(e.code);
  } catch (...) {
    return EIO;
  }
}

bool isUnreachable(const std::exception_ptr& error) {
  return errnoFor(error) == ENETUNREACH;
}

int nameTakenErrno(const std::string& name) {
  return errnoFor(std::make_exception_ptr(HostError(HostError::Kind::nameTaken, name + " exists")));
}

int unreachableErrno() { return errnoFor(std::make_exception_ptr(FileProviderError::serverUnreachable())); }

int typedNameErrno(std::string_view name) {
  constexpr std::size_t longestName = 255;  // bytes, as statfs says
  // Length is checked first, so a 300-byte name that is also not UTF-8 gives ENAMETOOLONG.
  if (name.size() > longestName) return ENAMETOOLONG;
  if (!text::isValidUTF8(name)) return EILSEQ;
  return 0;
}

}  // namespace orvane::fileprovider::host
