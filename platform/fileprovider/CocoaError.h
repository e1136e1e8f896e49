#pragma once

// The platform's general errors (domain NSCocoaErrorDomain) that an extension reports for file
// writes the service refused, reads or opens that failed, names it cannot take, features it
// lacks and cancelled work. A write error may carry the error that caused it (the underlying
// error).

#include <exception>
#include <string>

namespace orvane::fileprovider {

class CocoaError : public std::exception {
 public:
  enum class Kind {
    fileReadUnknown = 256,           // a read or an open failed for a reason of its own
    fileWriteUnknown = 512,          // a write failed for a reason of its own (see the underlying error)
    fileWriteNoPermission = 513,     // the write is not allowed
    fileWriteInvalidFileName = 514,  // the name cannot be written
    userCancelled = 3072,            // the user or the system cancelled the work
    featureUnsupported = 3328,       // the operation is not offered for this item
  };

  explicit CocoaError(Kind kind, std::exception_ptr underlyingError = nullptr);
  const char* what() const noexcept override { return description_.c_str(); }
  int code() const { return static_cast<int>(kind); }

  Kind kind;
  std::exception_ptr underlyingError;  // null when there is none

 private:
  std::string description_;
};

}  // namespace orvane::fileprovider
