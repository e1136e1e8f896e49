#pragma once

#include <cstring>
#include <exception>
#include <string>

namespace orvane::distributed {

// A failure of the cross-process notification centre. errorNumber holds the system's errno.
class NotificationCenterError : public std::exception {
 public:
  enum class Kind {
    invalidName,  // not a plain file name: empty, ".", "..", holding "/" or NUL, or over 255 bytes
    noContainer,  // the application-group container cannot be resolved (no data directory)
    folder,       // the signals folder could not be created
    post,         // the signal file could not be created or closed
    watch,        // the folder watch, its wake-up descriptor or its thread could not be set up
  };

  NotificationCenterError(Kind kind, int errorNumber, std::string message)
      : kind(kind), errorNumber(errorNumber), message(std::move(message)) {}
  // A failed system call: the message ends with the system's text for errorNumber.
  static NotificationCenterError systemCall(Kind kind, int errorNumber, const std::string& what) {
    return NotificationCenterError(kind, errorNumber, what + ": " + std::strerror(errorNumber));
  }
  const char* what() const noexcept override { return message.c_str(); }

  Kind kind;
  int errorNumber;  // 0 when no system call failed
  std::string message;
};

}  // namespace orvane::distributed
