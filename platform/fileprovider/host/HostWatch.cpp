/*
 * Runs the watcher's loop on the thread started in the constructor. Each pass calls look(), which
 * probes the control socket and launches a host when none listens and one is wanted, then sleeps
 * on the condition variable for the pause look() returned. The destructor sets stopping_ under the
 * mutex and notifies, so a sleeping loop wakes at once and join returns.
 */
#include "platform/fileprovider/host/HostWatch.h"

#include <algorithm>

#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/host/ControlClient.h"
#include "platform/fileprovider/host/DomainRegistry.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {
namespace {

const log::Logger& watchLog() {
  static const log::Logger logger("app.orvane.desktop.fileprovider", "host");
  return logger;
}

}  // namespace

HostWatch::HostWatch(Settings settings) : settings_(std::move(settings)), thread_([this] { watch(); }) {}

HostWatch::~HostWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopChanged_.notify_all();
  thread_.join();
}

void HostWatch::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The lock is released during look() so the destructor can set stopping_ while a probe or
    // launch runs. The wait predicate then sees it at once and the loop ends.
    lock.unlock();
    const auto pause = look();
    lock.lock();
    stopChanged_.wait_for(lock, pause, [this] { return stopping_; });
  }
}

std::chrono::milliseconds HostWatch::look() {
  try {
    // Because of the short-circuit, wanted() runs only when no host answered.
    if (ControlClient(settings_.socket, settings_.interval).hostListens() || !settings_.wanted()) {
      return settings_.interval;
    }
    watchLog().notice("orvane fileprovider: the file-provider host is not running, starting it");
    settings_.launch();
    // After a launch the next look waits at least startGrace: with the defaults that is max(1000,
    // 3000) = 3000 ms.
    return std::max(settings_.interval, settings_.startGrace);
  } catch (...) {
    watchLog().error("orvane fileprovider: cannot start the file-provider host: " +
                     errorDescription(std::current_exception()));
    return settings_.interval;
  }
}

bool domainsRegistered(const std::filesystem::path& folder, const std::filesystem::path& mountsRoot) {
  try {
    // A read that throws counts as an empty registry, so it means no host is wanted.
    return !DomainRegistry(folder, mountsRoot).read().empty();
  } catch (...) {
    return false;
  }
}

}  // namespace orvane::fileprovider::host
