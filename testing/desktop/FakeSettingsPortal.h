#pragma once

// The desktop's settings portal for tests, on a private bus: answers Read for the values it holds
// (NotFound for others) and announces changes as the real portal does, with SettingChanged.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <map>
#include <utility>

namespace orvane::test {

class FakeSettingsPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakeSettingsPortal(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.registerObject("/org/freedesktop/portal/desktop", this, QDBusConnection::ExportAllSlots);
    bus_.registerService("org.freedesktop.portal.Desktop");
  }

  std::map<QString, QVariant> appearance;  // "color-scheme", "contrast" -> uint

  void change(const QString& key, QVariant value) {
    appearance[key] = value;
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "SettingChanged");
    signal << QString("org.freedesktop.appearance") << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }

 public slots:
  QDBusVariant Read(const QString& group, const QString& key) {
    auto it = appearance.find(key);
    if (group != "org.freedesktop.appearance" || it == appearance.end()) {
      sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(it->second)));
  }

 private:
  QDBusConnection bus_;
};

}  // namespace orvane::test
