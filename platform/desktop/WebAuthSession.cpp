/*
 * Opens the sign-in page in the browser and, on cancel, posts the completion once to the event
 * loop.
 */
#include "platform/desktop/WebAuthSession.h"

#include <QMetaObject>

namespace orvane::desktop {

WebAuthSession::WebAuthSession(BrowserOpener browser, QUrl url, WebAuthCompletion completion)
    : browser_(std::move(browser)), url_(std::move(url)), completion_(std::move(completion)) {}

void WebAuthSession::start() { browser_.open(url_); }

void WebAuthSession::cancel() {
  if (!completion_) return;
  // Queued on this object, so it is dropped if the session dies first; clearing completion_ makes
  // a second cancel do nothing.
  QMetaObject::invokeMethod(
      this,
      [completion = std::move(completion_)] {
        completion(std::nullopt, WebAuthSessionError{WebAuthSessionError::Kind::canceledLogin, "cancelled"});
      },
      Qt::QueuedConnection);
  completion_ = nullptr;
}

}  // namespace orvane::desktop
