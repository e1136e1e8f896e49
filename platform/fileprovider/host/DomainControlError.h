#pragma once

// Failures of the host's domain bookkeeping and of the control channel between the application and
// the host: the domain registry, the control socket, starting the host and removing a domain.

#include <exception>
#include <string>

namespace orvane::fileprovider::host {

class DomainControlError : public std::exception {
 public:
  enum class Kind {
    invalidDomain,       // a domain without a usable identifier
    registryUnreadable,  // domains.json exists but cannot be read or is not a list of domains
    registryWriteFailed, // domains.json could not be written
    hostRunning,         // another host of this user holds the host lock
    lockFailed,          // the host lock could not be taken for a local reason
    socketFailed,        // the control socket could not be made, bound or connected for a local reason
    noHost,              // nothing listens on the control socket
    hostUnavailable,     // a host was started but did not answer in time, or an answer did not come
    connectionLost,      // the host closed the connection before answering
    launchFailed,        // the host program could not be started
    badMessage,          // a line that is not a request or answer of the control protocol
    hostFailed,          // the host answered with an error; detail holds its text
    recoveryFailed,      // a file not yet written back could not be moved to the recovery folder
  };

  DomainControlError(Kind kind, std::string detail, int errorNumber = 0)
      : kind(kind), detail(std::move(detail)), errorNumber(errorNumber) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
  int errorNumber;  // errno of a failed system call, 0 otherwise
};

}  // namespace orvane::fileprovider::host
