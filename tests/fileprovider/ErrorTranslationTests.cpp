/*
 * Checks how the extension turns incoming exceptions into the errors it replies with:
 * fileProviderError for write replies and downloadError for download replies. Each Case pairs an
 * exception_ptr with an Expect kind and, for translated cases, the domain and code the result must
 * have. check rethrows the result to see whether it is a CocoaError and whether that error carries
 * the incoming exception as its underlying error. The two tables differ: writes tell more outcomes
 * apart (quota, permission, name, unsupported), while downloads fold most failures into -1004 and
 * let several errors through untouched.
 */
#include "fileprovider/ErrorTranslation.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kit/client/APIClient.h"
#include "kit/writeback/S3Uploader.h"
#include "platform/concurrency/Cancellation.h"
#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/http/URLError.h"

namespace orvane::extension {
namespace {

using fileprovider::CocoaError;
using fileprovider::ErrorIdentity;
using fileprovider::FileProviderError;

// Wraps any error value in an exception_ptr. Cases compare these pointers by identity, so an
// unchanged reply must be this very exception object, not an equal copy.
template <class E>
std::exception_ptr make(E error) {
  return std::make_exception_ptr(std::move(error));
}
// Every URL case shares one message, so only the code decides the mapping.
std::exception_ptr url(int code) { return make(http::URLError(code, "GET https://store.example/x: failed")); }
// Builds an api request error from a payload; only the status and the optional machine code vary,
// and the other two fields are fixed.
std::exception_ptr payload(std::int64_t status, std::optional<std::string> code = std::nullopt) {
  return make(OrvaneAPIRequestError::api(APIErrorPayload{status, std::move(code), "Error", std::nullopt}));
}

// -1004 in this domain is the code the expectations header names serverUnreachable.
ErrorIdentity fileProviderIdentity(int code) { return {fileprovider::fileProviderErrorDomain, code}; }
ErrorIdentity cocoa(int code) { return {fileprovider::cocoaErrorDomain, code}; }

// check reads the kind to decide whether to compare pointer identity or to compare domain, code
// and underlying error.
enum class Expect {
  error,                // the identity given, made here
  withUnderlying,       // the identity given, a Cocoa error carrying the incoming one
  unchanged,            // the very error that came in
};

struct Case {
  const char* name;
  std::exception_ptr error;
  Expect expect;
  // Value-initialised and left unread for unchanged cases, which give no identity.
  ErrorIdentity identity{};
};

void check(const Case& c, const std::exception_ptr& result) {
  SCOPED_TRACE(c.name);
  // A null result stops the case here, before any comparison dereferences it.
  ASSERT_TRUE(result);
  // exception_ptr equality holds only when both point at the same exception object.
  if (c.expect == Expect::unchanged) {
    EXPECT_EQ(result, c.error);
    return;
  }
  // A translated reply must be a freshly made error. This catches the "cannot connect" case, whose
  // URL code is also -1004 but sits in the URL domain.
  EXPECT_NE(result, c.error);
  EXPECT_EQ(fileprovider::errorIdentity(result), c.identity);
  try {
    // Rethrowing is the only way to learn the dynamic type behind an exception_ptr.
    std::rethrow_exception(result);
  } catch (const CocoaError& e) {
    // For withUnderlying the Cocoa error must hold the incoming pointer itself; for a plain error
    // it must hold none.
    EXPECT_EQ(e.underlyingError, c.expect == Expect::withUnderlying ? c.error : nullptr);
  } catch (...) {
    // A non-Cocoa result, such as a FileProviderError, is fine for Expect::error but fails a case
    // that wanted an underlying error.
    EXPECT_NE(c.expect, Expect::withUnderlying);
  }
}

TEST(ErrorTranslation, WriteReplies) {
  // Built once so the same pointer sits in the case and is compared against the reply.
  const auto alreadyFileProvider = make(FileProviderError::noSuchItem());
  // Already a Cocoa error with its own underlying URL error; passing it through unchanged keeps
  // that underlying error as it was.
  const auto alreadyCocoa = make(CocoaError(CocoaError::Kind::fileWriteNoPermission, url(-1)));
  // Boundaries traced: payload 599 maps to -1004 but 600 maps to 512 with the error underneath, so
  // the retryable server range ends at 599. The quota code only matches in upper case;
  // "storage_quota_exceeded" falls back to 512. serverError(404) still maps to -1004 because its
  // status is not looked at.
  const Case cases[] = {
      {"offline", url(http::URLError::notConnectedToInternet), Expect::error, fileProviderIdentity(-1004)},
      {"connection lost", url(http::URLError::networkConnectionLost), Expect::error, fileProviderIdentity(-1004)},
      {"cannot connect (URL -1004, not the File Provider one)", url(http::URLError::cannotConnectToHost),
       Expect::error, fileProviderIdentity(-1004)},
      {"cannot find host", url(http::URLError::cannotFindHost), Expect::error, fileProviderIdentity(-1004)},
      {"timed out", url(http::URLError::timedOut), Expect::error, fileProviderIdentity(-1004)},
      {"dns", url(http::URLError::dnsLookupFailed), Expect::error, fileProviderIdentity(-1004)},
      {"request cancelled", url(http::URLError::cancelled), Expect::error, cocoa(3072)},
      {"TLS failure passes", url(http::URLError::secureConnectionFailed), Expect::unchanged},
      {"task cancelled", make(CancellationError()), Expect::error, cocoa(3072)},
      {"upload 503", make(S3UploadError::httpStatus(503)), Expect::error, fileProviderIdentity(-1004)},
      {"upload 429", make(S3UploadError::httpStatus(429)), Expect::error, fileProviderIdentity(-1004)},
      {"upload 403", make(S3UploadError::httpStatus(403)), Expect::withUnderlying, cocoa(512)},
      {"upload without ETag", make(S3UploadError::missingETag()), Expect::withUnderlying, cocoa(512)},
      {"unauthorized", make(OrvaneAPIRequestError::unauthorized()), Expect::error, fileProviderIdentity(-1000)},
      {"session expired", make(OrvaneAPIRequestError::sessionExpired()), Expect::error, fileProviderIdentity(-1000)},
      {"invalid name", make(WriteBackError(WriteBackError::Kind::invalidName)), Expect::error, cocoa(514)},
      {"unsupported", make(WriteBackError(WriteBackError::Kind::unsupported)), Expect::error, cocoa(3328)},
      {"item not found is not noSuchItem", make(WriteBackError(WriteBackError::Kind::itemNotFound)), Expect::error,
       fileProviderIdentity(-2005)},
      {"too large", make(WriteBackError(WriteBackError::Kind::contentTooLarge)), Expect::error, fileProviderIdentity(-2005)},
      {"payload 503", payload(503), Expect::error, fileProviderIdentity(-1004)},
      {"payload 599", payload(599), Expect::error, fileProviderIdentity(-1004)},
      {"quota", payload(400, "STORAGE_QUOTA_EXCEEDED"), Expect::error, fileProviderIdentity(-1003)},
      {"quota code in lower case", payload(400, "storage_quota_exceeded"), Expect::withUnderlying, cocoa(512)},
      {"400 without code", payload(400), Expect::withUnderlying, cocoa(512)},
      {"403", payload(403), Expect::withUnderlying, cocoa(513)},
      {"404", payload(404), Expect::error, fileProviderIdentity(-1005)},
      {"409", payload(409), Expect::withUnderlying, cocoa(512)},
      {"429", payload(429), Expect::error, fileProviderIdentity(-1004)},
      {"600", payload(600), Expect::withUnderlying, cocoa(512)},
      {"server error 404 is not inspected", make(OrvaneAPIRequestError::serverError(404)), Expect::error,
       fileProviderIdentity(-1004)},
      {"invalid response", make(OrvaneAPIRequestError::invalidResponse()), Expect::withUnderlying, cocoa(512)},
      {"database error", make(std::runtime_error("disk I/O error")), Expect::withUnderlying, cocoa(512)},
      {"File Provider error passes", alreadyFileProvider, Expect::unchanged},
      {"Cocoa error passes with its underlying error", alreadyCocoa, Expect::unchanged},
  };
  // Every write case goes through fileProviderError and the same check.
  for (const auto& c : cases) check(c, fileProviderError(c.error));
}

TEST(ErrorTranslation, DownloadReplies) {
  // Unlike writes, quota, 403, 409 and invalid responses all become -1004 here. Request and task
  // cancellation, host and DNS failures and database errors are returned as the same exception.
  const Case cases[] = {
      {"unauthorized", make(OrvaneAPIRequestError::unauthorized()), Expect::error, fileProviderIdentity(-1000)},
      {"session expired", make(OrvaneAPIRequestError::sessionExpired()), Expect::error, fileProviderIdentity(-1000)},
      {"404", payload(404), Expect::error, fileProviderIdentity(-1005)},
      {"quota is not read", payload(400, "STORAGE_QUOTA_EXCEEDED"), Expect::error, fileProviderIdentity(-1004)},
      {"403", payload(403), Expect::error, fileProviderIdentity(-1004)},
      {"409", payload(409), Expect::error, fileProviderIdentity(-1004)},
      {"server error", make(OrvaneAPIRequestError::serverError(502)), Expect::error, fileProviderIdentity(-1004)},
      {"invalid response", make(OrvaneAPIRequestError::invalidResponse()), Expect::error, fileProviderIdentity(-1004)},
      {"offline", url(http::URLError::notConnectedToInternet), Expect::error, fileProviderIdentity(-1004)},
      {"connection lost", url(http::URLError::networkConnectionLost), Expect::error, fileProviderIdentity(-1004)},
      {"timed out", url(http::URLError::timedOut), Expect::error, fileProviderIdentity(-1004)},
      {"request cancelled passes", url(http::URLError::cancelled), Expect::unchanged},
      {"cannot connect passes", url(http::URLError::cannotConnectToHost), Expect::unchanged},
      {"cannot find host passes", url(http::URLError::cannotFindHost), Expect::unchanged},
      {"dns passes", url(http::URLError::dnsLookupFailed), Expect::unchanged},
      {"TLS failure passes", url(http::URLError::secureConnectionFailed), Expect::unchanged},
      {"task cancelled passes", make(CancellationError()), Expect::unchanged},
      {"database error passes", make(std::runtime_error("disk I/O error")), Expect::unchanged},
  };
  // Every download case goes through downloadError.
  for (const auto& c : cases) check(c, downloadError(c.error));
}

}  // namespace
}  // namespace orvane::extension
