#pragma once

// The windows of a check for updates that the user asked for. Main thread; each shows and
// returns at once.

#include <memory>
#include <string>

#include "platform/desktop/BrowserOpener.h"

namespace orvane::desktop {

class UpdateWindows {
 public:
  virtual ~UpdateWindows() = default;
  virtual void showUpToDate(const std::string& currentVersion) = 0;
  // With a button that opens url (only when it is an http or https address).
  virtual void showAvailable(const std::string& version, const std::string& url) = 0;
  virtual void showFailed(const std::string& reason) = 0;

  // Message boxes (needs a QApplication).
  static std::shared_ptr<UpdateWindows> messageBoxes(BrowserOpener browser);
};

}  // namespace orvane::desktop
