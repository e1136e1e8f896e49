#pragma once

// What tells the program whether the network path can reach the service. Implemented over the
// system's routes (PathMonitor) and by a monitor that a test drives (testing/ManualPathMonitor.h).

#include <functional>
#include <memory>

#include "platform/concurrency/SerialQueue.h"

namespace orvane::network {

enum class PathStatus {
  satisfied,           // a route out exists
  unsatisfied,         // no route out
  requiresConnection,  // a route would exist once a connection is brought up (never on this system)
};

class PathMonitoring {
 public:
  using UpdateHandler = std::function<void(PathStatus)>;

  virtual ~PathMonitoring() = default;

  // Starts the updates: one at once with the current status, then one each time the status
  // changes, each a call of handler on queue (so never two at a time, and in order). The monitor
  // keeps queue and handler until it is cancelled. Only the first start counts; a start after
  // cancel() does nothing.
  virtual void start(std::shared_ptr<SerialQueue> queue, UpdateHandler handler) = 0;

  // Stops the updates: no call of the handler begins after cancel returns, and a call running on
  // another thread has ended. From the handler itself, the running call is the last one. Waits
  // for the queue, so it must not be called while holding anything that a handler waits for.
  virtual void cancel() = 0;
};

}  // namespace orvane::network
