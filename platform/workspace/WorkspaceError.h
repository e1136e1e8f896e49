#pragma once

#include <exception>
#include <string>

namespace orvane::workspace {

// A program that could not be started. errorNumber holds the system's errno (ENOENT for a missing
// program, EACCES for one that is not executable ...).
class WorkspaceError : public std::exception {
 public:
  enum class Kind {
    spawnFailed,  // posix_spawn refused, or the program could not be executed
  };

  WorkspaceError(Kind kind, int errorNumber, std::string message)
      : kind(kind), errorNumber(errorNumber), message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  Kind kind;
  int errorNumber;
  std::string message;
};

}  // namespace orvane::workspace
