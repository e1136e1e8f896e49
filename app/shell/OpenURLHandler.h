#pragma once

// handleOpenURLs: everything the desktop asks the running program to open, each URL in order and
// on its own. Our scheme's "transfer-staged" shows the staged Transfer, its "auth/callback"
// finishes the browser sign-in, and a placeholder file opens its web page (or alerts, or logs).
// Main thread. The targets are what exists at the time: until the status item controller is made
// they are empty, and a wake-up or sign-in callback is dropped.

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

#include "app/shell/PlaceholderFile.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/BrowserOpener.h"

namespace orvane::app {

struct OpenURLTargets {
  // Re-reads the staged draft and, when it changed, shows it in the panel.
  std::function<void()> showStagedTransfer;
  // Cancels the running browser session, then finishes the sign-in with the URL asynchronously.
  std::function<void(const QUrl&)> finishSignIn;
  CanvasPageLookup canvasPage;
};

class OpenURLHandler {
 public:
  OpenURLHandler(desktop::BrowserOpener browser, std::shared_ptr<desktop::Alerts> alerts);

  void setTargets(OpenURLTargets targets) { targets_ = std::move(targets); }
  void handleOpenURLs(const QList<QUrl>& urls);

 private:
  void openFile(const std::filesystem::path& file);

  const desktop::BrowserOpener browser_;
  const std::shared_ptr<desktop::Alerts> alerts_;
  OpenURLTargets targets_;
};

}  // namespace orvane::app
