#pragma once

// The one place where an answer of the extension (or of the host itself) becomes the errno a
// file-system call returns. Everything unknown is EIO. Pure; any thread.

#include <exception>
#include <string>
#include <string_view>

namespace orvane::fileprovider::host {

// 0 for a null pointer (no error).
int errnoFor(const std::exception_ptr& error);

// Whether the error says the service cannot be reached now, so the host goes offline until
// the extension tells it the error is resolved.
bool isUnreachable(const std::exception_ptr& error);

// The errnos of two refusals the host makes itself: the name is in use, the service is out of reach.
int nameTakenErrno(const std::string& name);
int unreachableErrno();

// Why a name typed in the mount cannot name an item, or 0: ENAMETOOLONG past 255 bytes (the
// limit statfs states), EILSEQ when it is not UTF-8 (the service's names are text, so such a name
// could never be sent).
int typedNameErrno(std::string_view name);

}  // namespace orvane::fileprovider::host
