/*
 * Turns the failures of Transfer requests into TransferError values and sorts them. A service
 * error body is looked up by its code, or by its message when it has no code, in a fixed table; a
 * match gives that kind, and no match keeps the whole payload as api. isCancellation and
 * isAmbiguousFailure classify an exception_ptr by rethrowing and catching it. mapTransferError
 * chains them: cancellations first, then error bodies, and any other failure passes through as the
 * same pointer.
 */
#include "kit/transfer/TransferError.h"

#include <string_view>
#include <utility>

#include "kit/client/APIClient.h"
#include "platform/concurrency/Cancellation.h"
#include "platform/http/URLSession.h"

namespace orvane {
namespace {

struct ServiceCode {
  std::string_view code;
  TransferError::Kind kind;
};

// Matched by exact, case-sensitive comparison, and two different codes both give cancelled.
constexpr ServiceCode kServiceCodes[] = {
    {"TRANSFER_QUOTA_EXCEEDED", TransferError::Kind::quotaExceeded},
    {"TRANSFER_SIZE_EXCEEDED", TransferError::Kind::sizeExceeded},
    {"TRANSFER_NO_ACCESSIBLE_CONTENT", TransferError::Kind::noAccessibleContent},
    {"TRANSFER_PLAN_FORBIDS_PASSWORD", TransferError::Kind::planForbidsPassword},
    {"TRANSFER_PLAN_FORBIDS_CUSTOM_EXPIRATION", TransferError::Kind::planForbidsExpiration},
    {"TRANSFER_EXPIRATION_ALREADY_MODIFIED", TransferError::Kind::expirationAlreadyModified},
    {"TRANSFER_UPLOAD_CANCELLED", TransferError::Kind::cancelled},
    {"TRANSFER_UPLOAD_ALREADY_CANCELLED", TransferError::Kind::cancelled},
    {"TRANSFER_SOURCE_FILES_UNAVAILABLE", TransferError::Kind::sourcesUnavailable},
};

}  // namespace

TransferError TransferError::sourcesUnavailable(std::vector<std::string> names) {
  TransferError e(Kind::sourcesUnavailable);
  e.names = std::move(names);
  return e;
}

TransferError TransferError::api(APIErrorPayload payload) {
  TransferError e(Kind::api);
  e.payload = std::move(payload);
  return e;
}

// The switch has no default, so the final return covers a value outside the listed kinds.
const char* TransferError::what() const noexcept {
  switch (kind) {
    case Kind::sourcesUnavailable: return "some sources of the Transfer are no longer available";
    case Kind::api: return "the service refused the Transfer request";
    case Kind::quotaExceeded: return "the Transfer quota is used up";
    case Kind::sizeExceeded: return "the Transfer is too large";
    case Kind::cancelled: return "the Transfer was cancelled";
    case Kind::zipFailed: return "the Transfer's archive could not be made";
    case Kind::zipTimeout: return "the Transfer's archive was not ready in time";
    case Kind::noAccessibleContent: return "the Transfer holds nothing that can be sent";
    case Kind::planForbidsPassword: return "the plan does not allow a Transfer password";
    case Kind::planForbidsExpiration: return "the plan does not allow a custom Transfer expiry";
    case Kind::expirationAlreadyModified: return "the Transfer's expiry was changed already";
  }
  return "the Transfer failed";
}

// The extra members count only for the kinds that carry them: two quotaExceeded errors are equal
// whatever their names or payload hold.
bool operator==(const TransferError& a, const TransferError& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == TransferError::Kind::sourcesUnavailable) return a.names == b.names;
  if (a.kind == TransferError::Kind::api) return a.payload == b.payload;
  return true;
}

// The pointer must not be null, because std::rethrow_exception of a null pointer is undefined; any
// type other than the two caught here gives false.
bool isCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (const http::URLError& e) {
    return e.code == http::URLError::cancelled;
  } catch (...) {
    return false;
  }
}

bool isAmbiguousFailure(const std::exception_ptr& error) {
  // Checked first, so a cancelled request counts as ambiguous before its error kind is examined.
  if (isCancellation(error)) return true;
  try {
    std::rethrow_exception(error);
  } catch (const OrvaneAPIRequestError& e) {
    if (e.kind == OrvaneAPIRequestError::Kind::serverError) return true;
    // An error body with status 503 gives true, one with 404 gives false, and an api error without
    // a payload gives false.
    return e.kind == OrvaneAPIRequestError::Kind::api && e.payload && e.payload->statusCode >= 500;
  } catch (...) {
    return false;
  }
}

TransferError transferError(const APIErrorPayload& payload) {
  // The code wins whenever it is present: a body with an unknown code and the message
  // TRANSFER_SIZE_EXCEEDED stays api, since the message is never consulted.
  const std::optional<std::string>& key = payload.code ? payload.code : payload.message;
  if (key) {
    for (const ServiceCode& entry : kServiceCodes) {
      if (*key != entry.code) continue;
      // The payload carries no names, so this kind comes back with an empty list.
      if (entry.kind == TransferError::Kind::sourcesUnavailable) return TransferError::sourcesUnavailable({});
      return TransferError(entry.kind);
    }
  }
  return TransferError::api(payload);
}

std::exception_ptr mapTransferError(const std::exception_ptr& error) {
  if (isCancellation(error)) return std::make_exception_ptr(TransferError(TransferError::Kind::cancelled));
  try {
    std::rethrow_exception(error);
  } catch (const OrvaneAPIRequestError& e) {
    // Only an api error with a body is translated; other kinds of request error fall through and
    // return the original pointer.
    if (e.kind == OrvaneAPIRequestError::Kind::api && e.payload) {
      return std::make_exception_ptr(transferError(*e.payload));
    }
  } catch (...) {
  }
  return error;
}

}  // namespace orvane
