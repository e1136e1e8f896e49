#pragma once

// Opening a URL in the user's preferred application, and starting an application, as the desktop
// does it: xdg-open (xdg-utils) for URLs, the program itself for an application. Both run without a
// shell: the URL is the opener's only argument, byte for byte as URL::string() gives it.
//
// Only http, https and our own "orvane-desktop" scheme are opened; anything else (file, javascript,
// ...) is refused before anything starts.
//
// A Workspace is a plain value; any thread may call it. Both calls block only as described below.

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/url/URL.h"

namespace orvane::workspace {

class Workspace {
 public:
  static constexpr std::string_view defaultOpener = "/usr/bin/xdg-open";
  static constexpr std::chrono::milliseconds defaultOpenerWait{1000};

  // opener: the program given each URL. openerWait: how long openURL waits for it to finish.
  explicit Workspace(std::filesystem::path opener = std::filesystem::path(defaultOpener),
                     std::chrono::milliseconds openerWait = defaultOpenerWait);

  // True when the opener exits with status 0, or is still running after the opener wait (it may
  // stay in the foreground with what it started); it is reaped whenever it ends. False for a scheme
  // that is not opened, an opener that cannot be started, or one that fails or is killed in time.
  // Blocks at most the opener wait. Never throws.
  bool openURL(const url::URL& url) const;

  // Null when the program started, else a WorkspaceError spawnFailed.
  using Completion = std::function<void(std::exception_ptr error)>;

  // Starts the program at path with no arguments, in a new session (setsid), so that it outlives
  // and is detached from the caller. Does not wait for it; completion runs on the calling thread
  // before this returns, with the start's result.
  void openApplication(const std::filesystem::path& program, const Completion& completion) const;

 private:
  std::filesystem::path opener_;
  std::chrono::milliseconds openerWait_;
};

// http, https and orvane-desktop (compared without case).
bool isOpenedScheme(std::string_view scheme);

}  // namespace orvane::workspace
