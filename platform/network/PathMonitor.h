#pragma once

// The path monitor over the kernel's routes: a route netlink socket subscribed to link, address
// and route changes. On each change it re-reads the links and routes and, when the status they
// give (RouteSnapshot.h) differs from the last one reported, reports the new one. Re-reading the
// whole state rather than applying each notification keeps it right when the kernel drops IPv4
// routes silently (a link going down) or notifications are lost to a full socket buffer.
//
// A watcher thread per started monitor reads the socket; updates go to the queue given at start.
// The sockets are opened by start() in the network namespace of the calling thread.
// When the routes cannot be read at start the first update says unsatisfied; a failed re-read
// later keeps the last status until the next change. Should the socket itself fail, the monitor
// stops reporting and keeps its last status.

#include <memory>
#include <mutex>

#include "platform/network/PathMonitoring.h"

namespace orvane::network {

class PathMonitor final : public PathMonitoring {
 public:
  PathMonitor();
  ~PathMonitor() override;  // cancels
  PathMonitor(const PathMonitor&) = delete;
  PathMonitor& operator=(const PathMonitor&) = delete;

  // Throws PathMonitorError socket when the route socket cannot be opened; the monitor may then
  // be started again.
  void start(std::shared_ptr<SerialQueue> queue, UpdateHandler handler) override;
  void cancel() override;

 private:
  struct Watch;  // the sockets, the watcher thread and what it reports to

  std::mutex mutex_;  // guards the fields below
  bool started_ = false;
  bool cancelled_ = false;
  std::unique_ptr<Watch> watch_;
};

}  // namespace orvane::network
