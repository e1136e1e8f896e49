#pragma once

#include <exception>
#include <string>

namespace orvane::network {

// A failure of the route socket under the path monitor. code holds the system's errno.
class PathMonitorError : public std::exception {
 public:
  enum class Kind {
    socket,   // the route socket or the wake-up descriptor could not be opened or bound
    send,     // a request could not be sent
    receive,  // reading an answer or a notification failed
    refused,  // the kernel answered a request with an error
  };

  PathMonitorError(Kind kind, int code, std::string message)
      : kind(kind), code(code), message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  Kind kind;
  int code;
  std::string message;
};

}  // namespace orvane::network
