#pragma once

// The error of the Transfer operations, and how the failures of their requests turn into it.

#include <exception>
#include <string>
#include <vector>

#include "kit/client/APIErrorPayload.h"

namespace orvane {

class TransferError : public std::exception {
 public:
  enum class Kind {
    sourcesUnavailable,
    api,
    quotaExceeded,
    sizeExceeded,
    cancelled,
    zipFailed,
    zipTimeout,
    noAccessibleContent,
    planForbidsPassword,
    planForbidsExpiration,
    expirationAlreadyModified,
  };

  explicit TransferError(Kind kind) : kind(kind) {}
  static TransferError sourcesUnavailable(std::vector<std::string> names);
  static TransferError api(APIErrorPayload payload);

  // A fixed description for logs; the application shows its own texts.
  const char* what() const noexcept override;
  friend bool operator==(const TransferError& a, const TransferError& b);

  Kind kind;
  std::vector<std::string> names;  // with sourcesUnavailable
  APIErrorPayload payload;         // with api
};

// A cancelled task, or a request cancelled at the transport (URL error -999).
bool isCancellation(const std::exception_ptr& error);

// A completion that failed this way may still have taken effect on the service: a cancellation,
// a server error, or an error body with a status of 500 or more.
bool isAmbiguousFailure(const std::exception_ptr& error);

// The service's error body by its code (or, without one, its message); api when nothing matches.
TransferError transferError(const APIErrorPayload& payload);

// Cancellations become TransferError::cancelled and error bodies go through transferError();
// every other failure comes back unchanged.
std::exception_ptr mapTransferError(const std::exception_ptr& error);

}  // namespace orvane
