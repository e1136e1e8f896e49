#pragma once

// The errors the extension hands the system. Its work fails with the kit's own errors (REST
// client, presigned uploads, write-back), URL errors, task cancellation and database errors; the
// system expects File Provider or Cocoa errors. Two pure translations:
//
// - fileProviderError: for the replies of creating, modifying and deleting items;
// - downloadError: for the content fetch (mirror read, hydration request, download). Narrower:
//   it never makes a Cocoa error or insufficientQuota, and passes most URL errors on unchanged.
//
// Both accept any error (not null), always return one and log nothing. Any thread.

#include <exception>

#include "kit/client/APIErrorPayload.h"
#include "kit/writeback/WriteBackError.h"
#include "platform/fileprovider/FileProviderError.h"

namespace orvane::extension {

std::exception_ptr fileProviderError(const std::exception_ptr& error);
std::exception_ptr downloadError(const std::exception_ptr& error);

// The parts of fileProviderError, by the kind of error they answer.
std::exception_ptr apiErrorReply(const APIErrorPayload& payload, const std::exception_ptr& error);
std::exception_ptr writeBackErrorReply(WriteBackError::Kind kind);
// Cocoa and File Provider errors pass unchanged; anything else becomes a write error that
// carries it as its underlying error.
std::exception_ptr wrapUnderlyingError(const std::exception_ptr& error);

// A File Provider error of this kind, ready for a completion.
inline std::exception_ptr fileProviderFailure(fileprovider::FileProviderError::Kind kind) {
  return std::make_exception_ptr(fileprovider::FileProviderError(kind));
}

}  // namespace orvane::extension
