#pragma once

// The application's (and the command line's) end of the control socket: one connection per
// request, answered within a time limit. Blocks the calling thread; any thread.
//
// send throws DomainControlError: noHost when nothing listens on the socket (no file, or a stale
// one), hostUnavailable when the answer does not come within the limit, connectionLost when the
// host closes without answering, badMessage, socketFailed.

#include <chrono>
#include <filesystem>

#include "platform/fileprovider/host/ControlProtocol.h"

namespace orvane::fileprovider::host {

class ControlClient {
 public:
  ControlClient(std::filesystem::path socketPath, std::chrono::milliseconds answerLimit);

  ControlAnswer send(const ControlRequest& request) const;
  // Whether a host listens: a connection is taken (and closed unused), or the backlog is full.
  // False when nothing listens (no file, or a stale one) or the path cannot name a socket.
  bool hostListens() const;

 private:
  const std::filesystem::path socketPath_;
  const std::chrono::milliseconds answerLimit_;
};

}  // namespace orvane::fileprovider::host
