#pragma once

// The desktop's notification server for tests, on a private bus: keeps what was posted, answers
// with ids of its own, and lets the test click an action or close a notification.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <string>
#include <vector>

namespace orvane::test {

class FakeNotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    uint id;
    uint replaces;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label ...
  };

  explicit FakeNotificationServer(QDBusConnection bus, QStringList capabilities = {"body", "actions", "body-markup"})
      : bus_(std::move(bus)), capabilities_(std::move(capabilities)) {
    bus_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    bus_.registerService("org.freedesktop.Notifications");
  }

  std::vector<Shown> shown;  // every Notify, in order
  bool refuse = false;       // answer Notify with an error

  void click(uint id, const QString& action) { emit ActionInvoked(id, action); }
  void close(uint id) { emit NotificationClosed(id, 2); }

 public slots:
  QStringList GetCapabilities() { return capabilities_; }
  uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    if (refuse) {
      sendErrorReply(QDBusError::Failed, "refused");
      return 0;
    }
    const uint id = replacesId != 0 ? replacesId : nextId_++;
    Shown s{id, replacesId, summary.toStdString(), body.toStdString(), {}};
    for (const auto& a : actions) s.actions.push_back(a.toStdString());
    shown.push_back(std::move(s));
    return id;
  }

 signals:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  QStringList capabilities_;
  uint nextId_ = 41;
};

}  // namespace orvane::test
