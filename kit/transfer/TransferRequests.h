#pragma once

// Helpers shared by the Transfer service's files.

#include <exception>
#include <utility>

#include "kit/client/APIClient.h"
#include "kit/transfer/TransferError.h"

namespace orvane::transfer {

// Runs body; any failure leaves as mapTransferError() of it.
template <class Body>
auto mapped(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    std::rethrow_exception(mapTransferError(std::current_exception()));
  }
}

// The answer's data, which the request needs; a success answer without it is invalid.
template <class Envelope>
auto requiredData(Envelope&& envelope) {
  if (!envelope.data) throw OrvaneAPIRequestError::invalidResponse();
  return std::move(*envelope.data);
}

inline APIPath transferPath(const std::string& transferId) { return APIPath("transfers").segment(transferId); }

}  // namespace orvane::transfer
