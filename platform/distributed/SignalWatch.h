#pragma once

// The kernel side of observing one signal: an inotify watch on the signals folder for files closed
// after writing or moved in, and an eventfd that wakes a waiting reader to stop. Owns both
// descriptors. One thread at a time calls next(); stop() may be called from any thread, any time.
//
// The watch exists from construction on: a signal posted after the constructor returns is seen by
// the next call of next(). Should the folder itself be removed, no further signal arrives.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::distributed {

class SignalWatch {
 public:
  // Creates the folder (mode 0700) when missing. Throws NotificationCenterError folder or watch.
  SignalWatch(const std::filesystem::path& folder, std::string name);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Blocks until the folder reports files or stop() is called. Reads every event waiting, so posts
  // that arrived together count once: true when any of them was this watch's name, false when
  // none was. nullopt once stopped, or when the watch fails (nothing can be read any more).
  std::optional<bool> next();

  void stop();

 private:
  const std::string name_;
  int inotify_ = -1;
  int wakeUp_ = -1;
  std::vector<char> buffer_;
};

}  // namespace orvane::distributed
