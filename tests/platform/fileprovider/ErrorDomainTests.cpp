/*
 * Checks errorIdentity, which turns a captured exception into a domain name and a code, or into
 * nullopt when there is no error. Several rows pair errors whose numbers coincide across families,
 * such as -1004 for serverUnreachable and for the URL error cannotConnectToHost, showing that the
 * domain keeps them apart. Other exception types get their type name with code 0, and a thrown
 * non-exception gets "unknown". A second test checks that a CocoaError write error carries its
 * cause.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/concurrency/Cancellation.h"
#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/http/URLSession.h"

namespace orvane::fileprovider {
namespace {

using http::URLError;

TEST(ErrorDomain, EachFamilyKeepsItsOwnDomain) {
  // The row for a write error with an underlying URL error still expects Cocoa 512. A wrapper's
  // identity is its own, not its cause's.
  struct Case {
    const char* name;
    std::exception_ptr error;
    // nullopt is expected only for the null exception_ptr row; every real error, even a thrown
    // int, has an identity.
    std::optional<ErrorIdentity> expected;
  } cases[] = {
      {"server unreachable", std::make_exception_ptr(FileProviderError::serverUnreachable()),
       ErrorIdentity{"NSFileProviderErrorDomain", -1004}},
      {"URL cannot connect", std::make_exception_ptr(URLError(URLError::cannotConnectToHost, "refused")),
       ErrorIdentity{"NSURLErrorDomain", -1004}},
      {"no such item", std::make_exception_ptr(FileProviderError::noSuchItem()),
       ErrorIdentity{"NSFileProviderErrorDomain", -1005}},
      {"URL connection lost", std::make_exception_ptr(URLError(URLError::networkConnectionLost, "reset")),
       ErrorIdentity{"NSURLErrorDomain", -1005}},
      {"not authenticated", std::make_exception_ptr(FileProviderError::notAuthenticated()),
       ErrorIdentity{"NSFileProviderErrorDomain", -1000}},
      {"URL bad URL", std::make_exception_ptr(URLError(URLError::badURL, "x")), ErrorIdentity{"NSURLErrorDomain", -1000}},
      {"quota", std::make_exception_ptr(FileProviderError::insufficientQuota()),
       ErrorIdentity{"NSFileProviderErrorDomain", -1003}},
      {"cannot synchronize", std::make_exception_ptr(FileProviderError::cannotSynchronize()),
       ErrorIdentity{"NSFileProviderErrorDomain", -2005}},
      {"excluded", std::make_exception_ptr(FileProviderError::excludedFromSync()),
       ErrorIdentity{"NSFileProviderErrorDomain", -2010}},
      {"read unknown", std::make_exception_ptr(CocoaError(CocoaError::Kind::fileReadUnknown)),
       ErrorIdentity{"NSCocoaErrorDomain", 256}},
      {"write unknown with underlying",
       std::make_exception_ptr(CocoaError(CocoaError::Kind::fileWriteUnknown,
                                          std::make_exception_ptr(URLError(URLError::cannotConnectToHost, "")))),
       ErrorIdentity{"NSCocoaErrorDomain", 512}},
      {"no permission", std::make_exception_ptr(CocoaError(CocoaError::Kind::fileWriteNoPermission)),
       ErrorIdentity{"NSCocoaErrorDomain", 513}},
      {"invalid name", std::make_exception_ptr(CocoaError(CocoaError::Kind::fileWriteInvalidFileName)),
       ErrorIdentity{"NSCocoaErrorDomain", 514}},
      {"user cancelled", std::make_exception_ptr(CocoaError(CocoaError::Kind::userCancelled)),
       ErrorIdentity{"NSCocoaErrorDomain", 3072}},
      {"unsupported", std::make_exception_ptr(CocoaError(CocoaError::Kind::featureUnsupported)),
       ErrorIdentity{"NSCocoaErrorDomain", 3328}},
      {"URL cancelled is not a cancelled task", std::make_exception_ptr(URLError(URLError::cancelled, "")),
       ErrorIdentity{"NSURLErrorDomain", -999}},
      {"cancelled task", std::make_exception_ptr(CancellationError()), ErrorIdentity{"orvane::CancellationError", 0}},
      {"another family", std::make_exception_ptr(std::runtime_error("disk")), ErrorIdentity{"std::runtime_error", 0}},
      {"not an exception", std::make_exception_ptr(42), ErrorIdentity{"unknown", 0}},
      {"no error", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Optional comparison checks presence, domain and code together.
    EXPECT_EQ(errorIdentity(c.error), c.expected);
  }
}

TEST(ErrorDomain, AWriteErrorCarriesItsCause) {
  auto cause = std::make_exception_ptr(URLError(URLError::timedOut, "slow"));
  CocoaError wrapped(CocoaError::Kind::fileWriteUnknown, cause);
  // The cause keeps its own identity (URL domain -1001), distinct from the wrapper's Cocoa 512.
  EXPECT_EQ(errorIdentity(wrapped.underlyingError), (ErrorIdentity{"NSURLErrorDomain", -1001}));
  // The wrapper's message includes the cause's text "slow".
  EXPECT_NE(std::string(wrapped.what()).find("slow"), std::string::npos);
  // A CocoaError built without a cause has a null underlyingError.
  EXPECT_FALSE(CocoaError(CocoaError::Kind::userCancelled).underlyingError);
}

}  // namespace
}  // namespace orvane::fileprovider
