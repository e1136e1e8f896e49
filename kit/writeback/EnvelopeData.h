#pragma once

// The data of a service answer the write-back acts on. An answer without data means the item it
// names is no longer there.

#include <utility>

#include "kit/client/AccountRecords.h"
#include "kit/writeback/WriteBackError.h"

namespace orvane {

template <class T>
T dataOf(APIEnvelope<T>&& envelope) {
  if (!envelope.data) throw WriteBackError(WriteBackError::Kind::itemNotFound);
  return std::move(*envelope.data);
}

}  // namespace orvane
