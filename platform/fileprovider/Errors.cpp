/*
 * Defines the constructors of the two error classes and how any exception_ptr is sorted into a
 * domain and code. Each constructor builds its what() text from the domain constant, the numeric
 * code and the kind name. errorIdentity rethrows the pointer and lets its dynamic type pick the
 * domain. errorDescription defers to the log's text.
 */
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/http/URLSession.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider {
namespace {

// Returns "?" for a value outside the listed enumerators, such as a Kind cast from an unlisted
// integer.
const char* fileProviderKindName(FileProviderError::Kind kind) {
  switch (kind) {
    case FileProviderError::Kind::notAuthenticated: return "notAuthenticated";
    case FileProviderError::Kind::syncAnchorExpired: return "syncAnchorExpired";
    case FileProviderError::Kind::insufficientQuota: return "insufficientQuota";
    case FileProviderError::Kind::serverUnreachable: return "serverUnreachable";
    case FileProviderError::Kind::noSuchItem: return "noSuchItem";
    case FileProviderError::Kind::cannotSynchronize: return "cannotSynchronize";
    case FileProviderError::Kind::excludedFromSync: return "excludedFromSync";
  }
  return "?";
}

const char* cocoaKindName(CocoaError::Kind kind) {
  switch (kind) {
    case CocoaError::Kind::fileReadUnknown: return "fileReadUnknown";
    case CocoaError::Kind::fileWriteUnknown: return "fileWriteUnknown";
    case CocoaError::Kind::fileWriteNoPermission: return "fileWriteNoPermission";
    case CocoaError::Kind::fileWriteInvalidFileName: return "fileWriteInvalidFileName";
    case CocoaError::Kind::userCancelled: return "userCancelled";
    case CocoaError::Kind::featureUnsupported: return "featureUnsupported";
  }
  return "?";
}

std::string typeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates with malloc, so the unique_ptr frees the result with std::free. A
  // nonzero status or a null result falls back to the mangled name.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? demangled.get() : type.name();
}

}  // namespace

// FileProviderError(Kind::noSuchItem) reads "NSFileProviderErrorDomain error -1005 (noSuchItem)".
FileProviderError::FileProviderError(Kind k)
    : kind(k),
      description_(std::string(fileProviderErrorDomain) + " error " + std::to_string(static_cast<int>(k)) + " (" +
                   fileProviderKindName(k) + ")") {}

CocoaError::CocoaError(Kind k, std::exception_ptr underlying)
    : kind(k), underlyingError(std::move(underlying)) {
  description_ = std::string(cocoaErrorDomain) + " error " + std::to_string(static_cast<int>(k)) + " (" +
                 cocoaKindName(k) + ")";
  // The cause's own text is appended, so a chain of nested CocoaErrors prints every level in turn.
  if (underlyingError) description_ += ", underlying: " + errorDescription(underlyingError);
}

std::optional<ErrorIdentity> errorIdentity(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    // The specific handlers come before std::exception, so the framework errors keep their domain
    // and code instead of falling into the type-name case.
    std::rethrow_exception(error);
  } catch (const FileProviderError& e) {
    return ErrorIdentity{fileProviderErrorDomain, e.code()};
  } catch (const CocoaError& e) {
    return ErrorIdentity{cocoaErrorDomain, e.code()};
  } catch (const http::URLError& e) {
    return ErrorIdentity{urlErrorDomain, e.code};
  } catch (const std::exception& e) {
    // typeid on the reference yields the dynamic type. A std::runtime_error thus gets its
    // demangled type name as the domain, with code 0.
    return ErrorIdentity{typeName(typeid(e)), 0};
  } catch (...) {
    return ErrorIdentity{"unknown", 0};
  }
}

std::string errorDescription(const std::exception_ptr& error) { return log::errorText(error); }

}  // namespace orvane::fileprovider
