#pragma once

// Opens web pages (and our own scheme's URLs) in the user's browser. Main thread; never blocks:
// the real opener runs xdg-open on a worker thread and does not report the outcome.

#include <memory>
#include <string>

namespace orvane::desktop {

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  virtual void open(const std::string& url) = 0;

  // xdg-open through platform/workspace, which opens only http, https and orvane-desktop.
  static std::shared_ptr<BrowserOpener> system();
};

}  // namespace orvane::desktop
