#pragma once

// A local file whose bytes cannot be read: the open or a read failed, with the system's errno.

#include <exception>
#include <filesystem>
#include <string>

namespace orvane {

class FileReadError : public std::exception {
 public:
  enum class Kind { openFailed, readFailed };
  FileReadError(Kind kind, std::filesystem::path path, int errorNumber, std::string detail)
      : kind(kind), path(std::move(path)), errorNumber(errorNumber), detail(std::move(detail)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::filesystem::path path;
  int errorNumber;  // errno of the failed call
  std::string detail;
};

}  // namespace orvane
