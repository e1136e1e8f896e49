#include "platform/distributed/Observation.h"

#include <atomic>
#include <thread>

#include "platform/distributed/ObservationWatcher.h"

namespace orvane::distributed {

Observation::~Observation() { end(); }

Observation& Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    end();
    watcher_ = std::move(other.watcher_);
  }
  return *this;
}

void Observation::end() {
  auto watcher = std::move(watcher_);
  if (!watcher) return;
  watcher->stopped.store(true);
  watcher->watch.stop();
  if (watcher->thread.get_id() == std::this_thread::get_id()) {
    // Called by the handler: the thread holds its own reference and ends when the handler returns.
    watcher->thread.detach();
  } else {
    watcher->thread.join();
  }
}

}  // namespace orvane::distributed
