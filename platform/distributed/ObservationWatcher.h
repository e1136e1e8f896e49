#pragma once

// What an observer's thread runs on, shared by its token and the thread itself so that a token
// ended from inside the handler can let the thread finish on its own.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/distributed/Observation.h"
#include "platform/distributed/SignalWatch.h"

namespace orvane::distributed {

struct Observation::Watcher {
  Watcher(const std::filesystem::path& folder, std::string name, std::function<void()> handler)
      : watch(folder, std::move(name)), handler(std::move(handler)) {}

  // Starts the thread; it keeps the watcher alive until it ends.
  static void start(const std::shared_ptr<Watcher>& self) {
    self->thread = std::thread([self] {
      while (auto named = self->watch.next()) {
        if (*named && !self->stopped.load()) self->handler();
        if (self->stopped.load()) break;
      }
    });
  }

  SignalWatch watch;
  const std::function<void()> handler;
  std::atomic<bool> stopped{false};
  std::thread thread;  // set once by start(), then joined or detached by Observation::end
};

}  // namespace orvane::distributed
