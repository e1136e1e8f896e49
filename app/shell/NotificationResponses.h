#pragma once

// What the user's action on one of our notifications does. It reads only the notification's
// userInfo, so it works whoever posted it and after that notifier is gone. Only http and https
// addresses are opened; "Copy again" copies the share link as it stands. Main thread.

#include "platform/desktop/BrowserOpener.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Notifications.h"

namespace orvane::app {

void handleNotificationResponse(const desktop::NotificationResponse& response, const desktop::BrowserOpener& browser,
                                desktop::Clipboard& clipboard);

}  // namespace orvane::app
