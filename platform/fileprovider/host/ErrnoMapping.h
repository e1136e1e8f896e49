#pragma once

// The one place where an answer of the extension (or of the host itself) becomes the errno a
// file-system call returns. Everything unknown is EIO. Pure; any thread.

#include <exception>
#include <string>

namespace orvane::fileprovider::host {

// 0 for a null pointer (no error).
int errnoFor(const std::exception_ptr& error);

// Whether the error says the service cannot be reached now, so the host goes offline until
// the extension tells it the error is resolved.
bool isUnreachable(const std::exception_ptr& error);

// The errnos of two refusals the host makes itself: the name is in use, the service is out of reach.
int nameTakenErrno(const std::string& name);
int unreachableErrno();

}  // namespace orvane::fileprovider::host
