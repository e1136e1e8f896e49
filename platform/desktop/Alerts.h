#pragma once

// Modal alerts with one default button. Main thread; `show` puts the alert up and returns at once:
// a nested event loop would run the caller's deferred deletions under it. The alert stays until
// the user dismisses it. Both texts are shown as plain text, never as markup, since they may hold
// file names.

#include <memory>
#include <string>

namespace orvane::desktop {

class Alerts {
 public:
  virtual ~Alerts() = default;
  virtual void show(const std::string& message, const std::string& informative) = 0;

  // A QMessageBox (needs a QApplication).
  static std::shared_ptr<Alerts> messageBox();
};

}  // namespace orvane::desktop
