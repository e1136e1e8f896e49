#pragma once

// User notifications on the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Main thread only: posting and responses happen there.
//
// A notification carries an identifier of ours: posting the same identifier again replaces the
// one on screen. Its userInfo never leaves the process; it is kept by the server's id until the
// notification closes, and handed back with the user's response. Posting is allowed while a
// notification server is on the bus (running or activatable); that is our permission.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QDBusConnection;

namespace orvane::desktop {

using NotificationUserInfo = std::map<std::string, std::string>;

struct NotificationAction {
  std::string key;    // "default" is a click on the notification itself
  std::string label;
};

struct NotificationRequest {
  std::string identifier;
  std::string title;
  std::string body;  // plain text; escaped for servers that read markup
  std::vector<NotificationAction> actions;
  NotificationUserInfo userInfo;
};

struct NotificationResponse {
  std::string identifier;
  std::string action;  // the action's key
  NotificationUserInfo userInfo;
};

class NotificationCenter {
 public:
  static constexpr const char* defaultAction = "default";

  virtual ~NotificationCenter() = default;

  // Whether notifications may be posted now.
  virtual bool isAvailable() = 0;
  // Hands the request to the server; accepted says whether it took it. accepted runs later, on the
  // main thread, and not at all when the center is destroyed first.
  virtual void post(const NotificationRequest& request, std::function<void(bool accepted)> accepted) = 0;
  // Receives every action the user takes on our notifications, whoever posted them.
  virtual void setResponseHandler(std::function<void(const NotificationResponse&)> handler) = 0;

  // The server on the given bus (the session bus in the program). appName names us to it.
  static std::shared_ptr<NotificationCenter> onBus(const QDBusConnection& bus, std::string appName = "Orvane");
};

// Text as notification-body markup shows it: "&", "<" and ">" escaped.
std::string escapeNotificationMarkup(const std::string& text);

}  // namespace orvane::desktop
