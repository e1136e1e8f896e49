#pragma once

// Signals between the two programs: a name posted in one process reaches the observers of that name
// in every process of the user, this one included. A signal carries nothing but its name and is
// delivered at once; posts that arrive together may reach an observer as one call.
//
// A post creates and closes the file "signals/<name>" in the container folder; observers watch that
// folder with inotify (SignalWatch.h). The file is left in place: a later post closes it again and
// is seen again, so there is nothing to clean up and no socket to go stale.
//
// A centre is a plain value over its folder: copies are independent, any thread may use one.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/distributed/Observation.h"

namespace orvane::distributed {

class NotificationCenter {
 public:
  // Signals go to "<container>/signals/".
  explicit NotificationCenter(std::filesystem::path container);

  // The centre of the application-group container (platform/container). Throws
  // NotificationCenterError noContainer when there is no data directory; an invalid group name
  // throws container::ContainerError invalidAppGroup.
  static NotificationCenter forAppGroup(std::string_view appGroup);

  const std::filesystem::path& folder() const { return folder_; }

  // Creates the folder when missing. Throws NotificationCenterError invalidName, folder or post.
  void post(std::string_view name) const;

  // The handler runs on the observer's own thread, once per post or per group of posts that arrive
  // together, from the moment this returns until the token ends. Creates the folder when missing.
  // Throws NotificationCenterError invalidName, folder or watch.
  [[nodiscard]] Observation observe(std::string name, std::function<void()> handler) const;

 private:
  std::filesystem::path folder_;
};

// A name that is one plain file name: not empty, ".", "..", no "/" or NUL, at most 255 bytes.
bool isValidSignalName(std::string_view name);

}  // namespace orvane::distributed
