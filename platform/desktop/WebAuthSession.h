#pragma once

// A browser sign-in: opens the service's sign-in page in the user's browser. The browser hands the
// answer to the desktop as an "orvane-desktop:" URL, which reaches the program by its URL route,
// not through the session; so a session ends only when it is cancelled, with canceledLogin.
// Main thread; the completion runs later on the main thread, once, and never after the session
// object is destroyed.

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

#include "platform/desktop/BrowserOpener.h"

namespace orvane::desktop {

struct WebAuthSessionError {
  enum class Kind {
    canceledLogin = 1,  // cancelled by the user or by the program
  };
  Kind kind = Kind::canceledLogin;
  std::string message;
};

// The callback URL, or the error the session ended with.
using WebAuthCompletion = std::function<void(std::optional<QUrl> callback, std::optional<WebAuthSessionError> error)>;

class WebAuthSession : public QObject {
  Q_OBJECT

 public:
  WebAuthSession(BrowserOpener browser, QUrl url, WebAuthCompletion completion);

  void start();
  // Ends the session with canceledLogin; does nothing once it has ended.
  void cancel();

 private:
  const BrowserOpener browser_;
  const QUrl url_;
  WebAuthCompletion completion_;
};

}  // namespace orvane::desktop
