/*
 * Runs the host's control socket: the constructor binds and listens on a Unix socket in a prepared
 * folder and starts an accept thread. That thread polls the listener together with an eventfd,
 * drops peers whose SO_PEERCRED uid is not the allowed one, and gives each accepted connection its
 * own thread. Each serving thread reads one line, decodes it, and passes it to
 * dispatchControlRequest, which turns any handler exception into a failure answer; it then writes
 * one encoded line back. Connections live in a mutex-guarded list: finished ones are joined by the
 * accept thread before the next is added, and the destructor stops the loop through the eventfd
 * and joins the rest.
 */
#include "platform/fileprovider/host/ControlServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/container/SocketFolder.h"
#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/fileprovider/host/HostLog.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {
namespace {

[[noreturn]] void socketFailed(const std::string& what, int e) {
  throw DomainControlError(DomainControlError::Kind::socketFailed, what + ": " + std::strerror(e), e);
}

// The peer's user id; nullopt when the system does not say.
std::optional<uid_t> peerUid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // When the call fails the caller gets nullopt and refuses the connection, since an unknown uid
  // never matches the allowed one.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

}  // namespace

ControlAnswer dispatchControlRequest(ControlHandler& handler, const ControlRequest& request) {
  try {
    ControlAnswer answer;
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, DomainsChanged>) {
            // A removal notice for one domain goes to domainRemoved, whose default falls back to
            // domainsChanged; the recovery folders go back as strings.
            const auto folders = r.removed ? handler.domainRemoved(*r.removed) : handler.domainsChanged();
            for (const auto& folder : folders) answer.recoveryFolders.push_back(folder.string());
          } else if constexpr (std::is_same_v<R, SignalEnumerator>) {
            handler.signalEnumerator(r.domain, r.container);
          } else if constexpr (std::is_same_v<R, SignalErrorResolved>) {
            handler.signalErrorResolved(r.domain, r.error);
          } else if constexpr (std::is_same_v<R, Identify>) {
            auto identified = handler.identify(r.path);
            answer.domain = std::move(identified.domain);
            answer.item = std::move(identified.item);
          } else {
            // Any alternative not matched above is handled as an action; its paths are copied into
            // a vector because that is what the handler takes.
            handler.action(r.name, std::vector<std::filesystem::path>(r.paths.begin(), r.paths.end()));
          }
        },
        request);
    return answer;
  } catch (...) {
    // Catches everything, handler exceptions included, so the function never throws; the exception
    // becomes the error answer.
    return failureAnswer(std::current_exception());
  }
}

ControlServer::ControlServer(std::filesystem::path socketPath, std::shared_ptr<ControlHandler> handler, uid_t allowedUid)
    : socketPath_(std::move(socketPath)), handler_(std::move(handler)), allowedUid_(allowedUid) {
  // Built first, so a path too long for sockaddr_un throws before anything is created on disk.
  const sockaddr_un address = socketAddress(socketPath_);
  if (auto error = container::prepareSocketFolder(socketPath_.parent_path())) {
    socketFailed("cannot use " + socketPath_.parent_path().string() + " for the socket: " + error.message(),
                 error.value());
  }
  listener_ = streamSocket();
  // A file left at the path would make bind fail with EADDRINUSE, so it is removed first; ENOENT
  // means there was nothing to remove.
  if (::unlink(socketPath_.c_str()) != 0 && errno != ENOENT) socketFailed("cannot replace " + socketPath_.string(), errno);
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    socketFailed("cannot bind " + socketPath_.string(), errno);
  }
  // The peer check below is what keeps others out; the mode keeps them from connecting at all.
  if (::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(listener_.get(), 16) != 0) {
    // errno is saved before unlink can overwrite it; if the constructor throws here, listener_ is
    // closed by its destructor as an already constructed member.
    const int e = errno;
    ::unlink(socketPath_.c_str());
    socketFailed("cannot listen on " + socketPath_.string(), e);
  }
  wake_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC));
  if (!wake_) {
    const int e = errno;
    ::unlink(socketPath_.c_str());
    socketFailed("cannot make an eventfd", e);
  }
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

ControlServer::~ControlServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& connection : connections_) {
      // Shutting a socket down makes a serving thread blocked in recv see end of stream, so
      // readLine returns nullopt and the thread ends. This is done under the mutex with stopping_
      // set first, so the accept loop can add no connection this pass would miss.
      if (!connection.done) ::shutdown(connection.fd.get(), SHUT_RDWR);
    }
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  acceptThread_.join();
  // No connection is added any more; each thread ends once its handler call returns.
  for (auto& connection : connections_) connection.thread.join();
  ::unlink(socketPath_.c_str());
}

void ControlServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      hostLog().error(std::string("orvane fileprovider: control socket poll failed: ") + std::strerror(errno));
      return;
    }
    // The eventfd is checked first, so a stop wins even when a connection is waiting to be
    // accepted.
    if (fds[1].revents != 0) return;
    FileDescriptor client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    const auto uid = peerUid(client.get());
    if (!uid || *uid != allowedUid_) {
      hostLog().error("orvane fileprovider: refused a control connection from uid " +
                      (uid ? std::to_string(*uid) : std::string("unknown")) + ", only uid " +
                      std::to_string(allowedUid_) + " may connect");
      // Continuing drops client, whose destructor closes the socket without an answer.
      continue;
    }
    std::lock_guard lock(mutex_);
    // Checked under the same mutex the destructor sets it under: a connection accepted after the
    // destructor's shutdown pass is closed here instead of getting a thread.
    if (stopping_) return;
    joinFinished();
    auto& connection = connections_.emplace_back();
    connection.fd = std::move(client);
    // The thread holds a reference into connections_; std::list keeps it valid until the element
    // is erased after its thread is joined.
    connection.thread = std::thread([this, &connection] { serve(connection); });
  }
}

void ControlServer::serve(Connection& connection) {
  const int fd = connection.fd.get();
  std::optional<std::string> reply;
  try {
    // A peer that closes before sending a newline gets no reply.
    if (auto line = readLine(fd)) reply = encodeAnswer(dispatchControlRequest(*handler_, decodeRequest(*line)));
  } catch (...) {  // a bad message, or an answer that cannot be encoded
    try {
      reply = encodeAnswer(failureAnswer(std::current_exception()));
    } catch (...) {
      // When even the error answer cannot be encoded, nothing is written.
      reply.reset();
    }
  }
  if (reply) writeLine(fd, *reply);
  std::lock_guard lock(mutex_);
  // Set under the mutex because joinFinished reads it on the accept thread; the descriptor stays
  // open until the entry is erased.
  connection.done = true;
}

void ControlServer::joinFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      // Runs with mutex_ held; a thread marked done has already released the mutex on its way out
      // of serve, so this join cannot wait on it.
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace orvane::fileprovider::host
