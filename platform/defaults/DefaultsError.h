#pragma once

#include <exception>
#include <string>

namespace orvane::defaults {

// A write that could not be made. Reads never fail.
class DefaultsError : public std::exception {
 public:
  enum class Kind {
    noLocation,    // no home directory could be determined, so the suite has no file
    writeFailed,   // the directory, lock, temporary file or rename failed
    invalidValue,  // the value cannot be written as JSON (text that is not UTF-8)
  };
  DefaultsError(Kind kind, std::string detail, int errorNumber = 0);
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
  int errorNumber;  // errno of a failed system call, 0 otherwise
};

}  // namespace orvane::defaults
