#pragma once

// NotificationCenter over org.freedesktop.Notifications (Desktop Notifications Specification 1.2).
//
// Nothing here waits on the bus: whether the server is there is asked without blocking when the
// center is made and followed through the bus's name changes; isAvailable() answers from that
// (until the first answer, yes: a post the bus refuses is reported as not accepted; after a no,
// each call asks again for the next).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/desktop/BusNameOwner.h"
#include "platform/desktop/Notifications.h"

namespace orvane::desktop {

class DBusNotificationCenter final : public QObject, public NotificationCenter {
  Q_OBJECT

 public:
  DBusNotificationCenter(QDBusConnection bus, std::string appName);

  bool isAvailable() override;
  void post(const NotificationRequest& request, std::function<void(bool accepted)> accepted) override;
  void setResponseHandler(std::function<void(const NotificationResponse&)> handler) override;

 private slots:
  void onActionInvoked(const QDBusMessage& message);
  void onNotificationClosed(const QDBusMessage& message);

 private:
  struct Posted {
    std::string identifier;
    NotificationUserInfo userInfo;
  };

  void askAvailability();
  // Runs then with whether the server reads body markup, asking it once without blocking.
  void withMarkupSupport(std::function<void(bool readsMarkup)> then);
  void send(const NotificationRequest& request, bool readsMarkup, std::function<void(bool accepted)> accepted);

  QDBusConnection bus_;
  const std::string appName_;
  std::optional<bool> available_;    // none until the bus answered
  int availabilityAsks_ = 0;         // only the latest ask's answer counts
  std::optional<bool> readsMarkup_;  // asked once, when first needed
  std::vector<std::function<void(bool)>> waitingForCapabilities_;
  std::map<uint, Posted> posted_;    // by the server's id, until closed
  std::map<std::string, uint> serverIds_;  // our identifier -> the server's id
  std::function<void(const NotificationResponse&)> handler_;
  QDBusServiceWatcher watcher_;
  BusNameOwner server_;  // whose action and close signals count
};

}  // namespace orvane::desktop
