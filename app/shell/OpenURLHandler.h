#pragma once

// handleOpenURLs: everything the desktop asks the running program to open, each URL in order and
// on its own. Our scheme's "transfer-staged" shows the staged Transfer, its "auth/callback"
// finishes the browser sign-in, and a placeholder file opens its web page (or alerts, or logs).
// Main thread. The targets are what exists at the time: until the status item controller is made
// they are empty, and a wake-up or sign-in callback is dropped.
//
// A placeholder is read on the worker pool and its canvas page looked up without waiting, so the
// main thread never waits on the mount or the mirror: its effect comes later, on the main thread,
// and not at all once the handler is gone.

#include <QFuture>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/PlaceholderFile.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/BrowserOpener.h"

namespace orvane::app {

struct OpenURLTargets {
  // Re-reads the staged draft and, when it changed, shows it in the panel.
  std::function<void()> showStagedTransfer;
  // Cancels the running browser session, then finishes the sign-in with the URL asynchronously.
  std::function<void(const QUrl&)> finishSignIn;
  // The web address of a canvas file on its quivel's own web host, or none when the quivel or
  // the file's workspace is not known here.
  std::function<QFuture<std::optional<std::string>>(const std::string& fileId, const std::string& quivelId)>
      canvasPage;
};

class OpenURLHandler {
 public:
  using PlaceholderReader = std::function<PlaceholderRead(const std::filesystem::path&)>;

  // read: run on the worker pool; readPlaceholder unless a test has another.
  OpenURLHandler(desktop::BrowserOpener browser, std::shared_ptr<desktop::Alerts> alerts,
                 PlaceholderReader read = readPlaceholder);

  void setTargets(OpenURLTargets targets) { targets_ = std::move(targets); }
  // Ends when every placeholder among urls has had its effect.
  QFuture<void> handleOpenURLs(const QList<QUrl>& urls);

 private:
  void openFile(const std::filesystem::path& file, std::function<void()> done);
  void act(const PlaceholderAction& action);

  const desktop::BrowserOpener browser_;
  const std::shared_ptr<desktop::Alerts> alerts_;
  const PlaceholderReader read_;
  OpenURLTargets targets_;
  // Work that comes back after the handler is gone finds this expired.
  const std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace orvane::app
