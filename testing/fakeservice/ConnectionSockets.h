#pragma once

// Cuts accepted connections short. httplib hands a request handler no socket, so a connection
// is found by its TCP addresses among the process's open descriptors.

#include <string>

namespace orvane::testing::connections {

struct Endpoint {
  std::string address;  // numeric, as httplib reports it ("127.0.0.1")
  int port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Shuts down the server side of one connection: the client reads end-of-stream and nothing else.
void shutDown(const Endpoint& local, const Endpoint& remote);

// Shuts down every accepted connection of the listener on local, so that no handler thread
// stays blocked on a client.
void shutDownAll(const Endpoint& local);

}  // namespace orvane::testing::connections
