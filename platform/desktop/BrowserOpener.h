#pragma once

// Opens a web page in the user's browser through QDesktopServices. Only http and https URLs are
// opened; any other scheme (file, javascript, ...) is refused before anything starts, with a log
// line that names the scheme but not the URL (a URL may carry a token in its query).
//
// Main thread (QDesktopServices). The launcher is injected so tests see what would open.

#include <QUrl>
#include <functional>

namespace orvane::desktop {

class BrowserOpener {
 public:
  // Starts the browser with a URL; true when it started.
  using Launcher = std::function<bool(const QUrl&)>;

  // The desktop's own launcher (QDesktopServices::openUrl).
  BrowserOpener();
  explicit BrowserOpener(Launcher launcher);

  // True when the page was handed to the browser. False, and logged, for a URL that is not a
  // valid http or https URL or when the launcher fails.
  bool open(const QUrl& url) const;

 private:
  Launcher launcher_;
};

}  // namespace orvane::desktop
