#pragma once

// Keeps the file-provider host running while the application runs. Every interval it looks
// whether a host listens on the control socket; when none does and the host is wanted (domains
// are registered), it starts one with the launcher, then leaves the new host startGrace to bind
// its socket before it looks again. A host that died (killed, crashed) is so started again
// within interval + the launch; the new host detaches the dead mount and mounts again. A failed
// launch is logged and tried again at the next look.
//
// Owns one thread, stopped and joined on destruction. wanted and launch are called on it.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/fileprovider/host/HostLauncher.h"

namespace orvane::fileprovider::host {

class HostWatch {
 public:
  struct Settings {
    std::filesystem::path socket;  // the host's control socket
    std::function<bool()> wanted;  // whether a host should run now
    HostLauncher launch;
    std::chrono::milliseconds interval{1000};
    std::chrono::milliseconds startGrace{3000};
  };

  explicit HostWatch(Settings settings);
  ~HostWatch();
  HostWatch(const HostWatch&) = delete;
  HostWatch& operator=(const HostWatch&) = delete;

 private:
  void watch();
  // One look; returns how long to wait before the next.
  std::chrono::milliseconds look();

  const Settings settings_;
  std::mutex mutex_;  // guards the field below
  std::condition_variable stopChanged_;
  bool stopping_ = false;
  std::thread thread_;  // last: it uses the fields above
};

// Whether the registry in folder lists a domain (a missing or unreadable registry lists none).
bool domainsRegistered(const std::filesystem::path& folder, const std::filesystem::path& mountsRoot);

}  // namespace orvane::fileprovider::host
