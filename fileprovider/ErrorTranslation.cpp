/*
 * Translates exceptions from the transport, the S3 uploads, the write-back and the API client into
 * the File Provider and Cocoa errors that the system acts on. fileProviderError serves the write
 * paths. It rethrows the captured exception to dispatch on its type and sends connection failures,
 * 5xx and 429 answers to serverUnreachable and auth failures to notAuthenticated. API payloads go
 * to apiErrorReply and write-back kinds to writeBackErrorReply. Anything it does not recognise
 * passes through wrapUnderlyingError. downloadError is the download counterpart: it counts fewer
 * transport codes as unreachable and returns any error it does not map unchanged.
 */
#include "fileprovider/ErrorTranslation.h"

#include "kit/client/APIClient.h"
#include "kit/writeback/S3Uploader.h"
#include "platform/concurrency/Cancellation.h"
#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/http/URLError.h"

namespace orvane::extension {
namespace {

using fileprovider::CocoaError;
using fileprovider::FileProviderError;

std::exception_ptr fileProvider(FileProviderError::Kind kind) {
  return std::make_exception_ptr(FileProviderError(kind));
}
std::exception_ptr cocoa(CocoaError::Kind kind, std::exception_ptr underlying = nullptr) {
  return std::make_exception_ptr(CocoaError(kind, std::move(underlying)));
}

bool isServerUnreachableForWrite(int code) {
  switch (code) {
    case http::URLError::notConnectedToInternet:
    case http::URLError::networkConnectionLost:
    case http::URLError::cannotConnectToHost:
    case http::URLError::cannotFindHost:
    case http::URLError::timedOut:
    case http::URLError::dnsLookupFailed:
      return true;
    default:
      return false;
  }
}

// A download retries later only for failures of the connection itself.
bool isServerUnreachableForDownload(int code) {
  // Unlike the write path, host lookup, DNS and connect failures are left out here, so
  // downloadError returns those errors as they came.
  return code == http::URLError::notConnectedToInternet || code == http::URLError::networkConnectionLost ||
         code == http::URLError::timedOut;
}

}  // namespace

// error must hold an exception, because rethrowing a null exception_ptr is undefined behaviour.
std::exception_ptr fileProviderError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const http::URLError& e) {
    if (isServerUnreachableForWrite(e.code)) return fileProvider(FileProviderError::Kind::serverUnreachable);
    // A cancelled transfer maps to userCancelled, the same as a CancellationError.
    if (e.code == http::URLError::cancelled) return cocoa(CocoaError::Kind::userCancelled);
    // Other transport codes, badServerResponse among them, come back as the original URLError and
    // are not wrapped.
    return error;
  } catch (const CancellationError&) {
    return cocoa(CocoaError::Kind::userCancelled);
  } catch (const S3UploadError& e) {
    // Only an HTTP status answer can count as unreachable. A 503 or a 429 maps to
    // serverUnreachable, while a 404 is wrapped as fileWriteUnknown.
    if (e.kind == S3UploadError::Kind::httpStatus && (e.status >= 500 || e.status == 429)) {
      return fileProvider(FileProviderError::Kind::serverUnreachable);
    }
    return wrapUnderlyingError(error);
  } catch (const WriteBackError& e) {
    return writeBackErrorReply(e.kind);
  } catch (const OrvaneAPIRequestError& e) {
    switch (e.kind) {
      case OrvaneAPIRequestError::Kind::unauthorized:
      case OrvaneAPIRequestError::Kind::sessionExpired:
        return fileProvider(FileProviderError::Kind::notAuthenticated);
      case OrvaneAPIRequestError::Kind::api:
        // An API error that carries no payload has no status to go by, so it is wrapped like any
        // unknown error.
        if (e.payload) return apiErrorReply(*e.payload, error);
        return wrapUnderlyingError(error);
      case OrvaneAPIRequestError::Kind::serverError:
        return fileProvider(FileProviderError::Kind::serverUnreachable);
      case OrvaneAPIRequestError::Kind::invalidResponse:
        return wrapUnderlyingError(error);
    }
    // This line is reached only for a kind value outside the enumerators.
    return wrapUnderlyingError(error);
  } catch (...) {
    return wrapUnderlyingError(error);
  }
}

std::exception_ptr apiErrorReply(const APIErrorPayload& payload, const std::exception_ptr& error) {
  // The 5xx range is tested before the switch, so 500 to 599 all map to serverUnreachable whatever
  // code the payload carries.
  if (payload.statusCode >= 500 && payload.statusCode <= 599) {
    return fileProvider(FileProviderError::Kind::serverUnreachable);
  }
  switch (payload.statusCode) {
    case 400:
      // A 400 maps to insufficientQuota only with that exact code. Any other 400 maps to
      // fileWriteUnknown and keeps the original error as its underlying error.
      if (payload.code == "STORAGE_QUOTA_EXCEEDED") return fileProvider(FileProviderError::Kind::insufficientQuota);
      return cocoa(CocoaError::Kind::fileWriteUnknown, error);
    case 403:
      return cocoa(CocoaError::Kind::fileWriteNoPermission, error);
    case 404:
      return fileProvider(FileProviderError::Kind::noSuchItem);
    case 429:
      return fileProvider(FileProviderError::Kind::serverUnreachable);
    default:
      return cocoa(CocoaError::Kind::fileWriteUnknown, error);
  }
}

std::exception_ptr writeBackErrorReply(WriteBackError::Kind kind) {
  switch (kind) {
    case WriteBackError::Kind::invalidName: return cocoa(CocoaError::Kind::fileWriteInvalidFileName);
    case WriteBackError::Kind::unsupported: return cocoa(CocoaError::Kind::featureUnsupported);
    case WriteBackError::Kind::itemNotFound:
    case WriteBackError::Kind::contentTooLarge:
      return fileProvider(FileProviderError::Kind::cannotSynchronize);
  }
  // This line is reached only for a kind value outside the enumerators.
  return fileProvider(FileProviderError::Kind::cannotSynchronize);
}

std::exception_ptr wrapUnderlyingError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileProviderError&) {
    return error;
  } catch (const CocoaError&) {
    return error;
  } catch (...) {
    return cocoa(CocoaError::Kind::fileWriteUnknown, error);
  }
}

std::exception_ptr downloadError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OrvaneAPIRequestError& e) {
    switch (e.kind) {
      case OrvaneAPIRequestError::Kind::unauthorized:
      case OrvaneAPIRequestError::Kind::sessionExpired:
        return fileProvider(FileProviderError::Kind::notAuthenticated);
      case OrvaneAPIRequestError::Kind::api:
        // Only a 404 payload maps to noSuchItem. Any other API answer, such as a 403, maps to
        // serverUnreachable here rather than to a write error.
        if (e.payload && e.payload->statusCode == 404) return fileProvider(FileProviderError::Kind::noSuchItem);
        return fileProvider(FileProviderError::Kind::serverUnreachable);
      case OrvaneAPIRequestError::Kind::serverError:
      case OrvaneAPIRequestError::Kind::invalidResponse:
        return fileProvider(FileProviderError::Kind::serverUnreachable);
    }
    return error;
  } catch (const http::URLError& e) {
    if (isServerUnreachableForDownload(e.code)) return fileProvider(FileProviderError::Kind::serverUnreachable);
    return error;
  } catch (...) {
    // Everything else, a CancellationError among them, is returned unchanged. The write path, by
    // contrast, maps a CancellationError to userCancelled.
    return error;
  }
}

}  // namespace orvane::extension
