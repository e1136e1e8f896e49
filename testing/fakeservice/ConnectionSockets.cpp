/*
 * Finds the server side of TCP connections by listing the process's open descriptors and comparing
 * each socket's local and peer addresses with the ones asked for, then calls shutdown on the
 * matches. Addresses are compared as numeric text plus port, in the form Endpoint holds.
 * Descriptors that are not IPv4 or IPv6 sockets are skipped because their address lookup fails or
 * gives another family.
 */
#include "testing/fakeservice/ConnectionSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace orvane::testing::connections {
namespace {

std::optional<Endpoint> endpointOf(const sockaddr_storage& storage) {
  // INET6_ADDRSTRLEN is large enough for the text of either an IPv4 or an IPv6 address.
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return Endpoint{text, ntohs(in.sin_port)};
  }
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    if (inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text) == nullptr) return std::nullopt;
    return Endpoint{text, ntohs(in6.sin6_port)};
  }
  return std::nullopt;
}

using Lookup = int (*)(int, sockaddr*, socklen_t*);

std::optional<Endpoint> endpointOf(int fd, Lookup lookup) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // getsockname and getpeername fail on descriptors that are not sockets, and on unconnected
  // sockets for the peer, so those give nullopt.
  if (lookup(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
  return endpointOf(storage);
}

// Lists the descriptors in /proc/self/fd. Names that are not entirely digits are skipped. The
// error_code overload makes an unreadable directory yield an empty list instead of an exception.
std::vector<int> openDescriptors() {
  std::vector<int> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (ec == std::errc() && end == name.data() + name.size()) out.push_back(fd);
  }
  return out;
}

// Shuts down every connected socket bound to local whose peer passes acceptPeer.
void shutDownWhere(const Endpoint& local, const std::function<bool(const Endpoint&)>& acceptPeer) {
  for (int fd : openDescriptors()) {
    auto own = endpointOf(fd, ::getsockname);
    if (!own || *own != local) continue;
    auto peer = endpointOf(fd, ::getpeername);  // a listening socket has none
    // shutdown ends both directions but leaves the descriptor open, so the thread that owns it
    // still closes it.
    if (peer && acceptPeer(*peer)) ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

// Only the one connection whose peer address and port equal remote is shut down.
void shutDown(const Endpoint& local, const Endpoint& remote) {
  shutDownWhere(local, [&](const Endpoint& peer) { return peer == remote; });
}

// Every connected socket on local is shut down; the listening socket has no peer and stays open.
void shutDownAll(const Endpoint& local) {
  shutDownWhere(local, [](const Endpoint&) { return true; });
}

}  // namespace orvane::testing::connections
