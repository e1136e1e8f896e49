#pragma once

// The host's end of the control socket (mode 0600, in a folder of the user's closed to others,
// made when missing; see container::socketPath). Each connection is
// served on a thread of its own: it reads one request, checks nothing else first but that the
// peer runs as the allowed user (SO_PEERCRED; another user's connection is closed unanswered and
// logged), calls the handler and writes the answer. A handler that throws answers with its error.
//
// Destruction stops accepting, shuts every open connection (so an idle client never holds it up),
// waits for handler calls in progress to return and removes the socket file. The caller holds the
// host lock (HostLock), so a socket file already at the path is a stale one and is replaced.
//
// The handler is called from many threads at once, and must outlive nothing: the server keeps it.
// The constructor throws DomainControlError socketFailed.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fileprovider/host/ControlProtocol.h"
#include "platform/fileprovider/host/ControlSocket.h"

namespace orvane::fileprovider::host {

struct Identified {
  DomainIdentifier domain;
  ItemIdentifier item;
};

// What the host does for each request. Each method throws to answer with an error.
class ControlHandler {
 public:
  virtual ~ControlHandler() = default;
  // Brings the mounts in line with the registry; returns the recovery folders of the removals it ran.
  virtual std::vector<std::filesystem::path> domainsChanged() = 0;
  // As domainsChanged, answering for the domain's removal alone: its recovery folder, its error.
  virtual std::vector<std::filesystem::path> domainRemoved(const DomainIdentifier& domain) {
    (void)domain;
    return domainsChanged();
  }
  virtual void signalEnumerator(const DomainIdentifier& domain, const ItemIdentifier& container) = 0;
  virtual void signalErrorResolved(const DomainIdentifier& domain, const ErrorIdentity& error) = 0;
  virtual Identified identify(const std::filesystem::path& path) = 0;
  virtual void action(ControlAction name, const std::vector<std::filesystem::path>& paths) = 0;
};

// The answer of the handler to one request; never throws.
ControlAnswer dispatchControlRequest(ControlHandler& handler, const ControlRequest& request);

class ControlServer {
 public:
  ControlServer(std::filesystem::path socketPath, std::shared_ptr<ControlHandler> handler, uid_t allowedUid = ::geteuid());
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  const std::filesystem::path& socketPath() const { return socketPath_; }

 private:
  struct Connection {
    FileDescriptor fd;
    std::thread thread;
    bool done = false;
  };

  void acceptLoop();
  void serve(Connection& connection);
  void joinFinished();

  const std::filesystem::path socketPath_;
  const std::shared_ptr<ControlHandler> handler_;
  const uid_t allowedUid_;
  FileDescriptor listener_;
  FileDescriptor wake_;  // an eventfd that ends the accept loop
  std::thread acceptThread_;

  std::mutex mutex_;  // guards the fields below
  bool stopping_ = false;
  std::list<Connection> connections_;  // a list: serving threads hold references into it
};

}  // namespace orvane::fileprovider::host
