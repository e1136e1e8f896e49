/*
 * Follows the settings portal's appearance group over D-Bus. The constructor subscribes to
 * SettingChanged and sends an asynchronous Read for each of the two keys, counting the outstanding
 * ones in unanswered_ for isSettled. Answers and change signals both end in apply, which unwraps
 * nested variants, takes the number 1 as true and anything else as false, and emits changed only
 * when the appearance actually differs.
 */
#include "platform/desktop/Appearance.h"

#include <QDBusMessage>
#include <QList>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace orvane::desktop {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* group = "org.freedesktop.appearance";

// Read answers the value inside one variant more than SettingChanged does.
QVariant unwrapped(QVariant value) {
  // Loops so any depth of nesting is removed, e.g. a Read answer of variant(variant(1)) becomes 1.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus) : bus_(std::move(bus)), portal_(bus_, portalService) {
  // No service name: Qt would wait on the bus for its owner (BusNameOwner.h).
  bus_.connect(QString(), portalPath, portalInterface, "SettingChanged", this, SLOT(onSettingChanged(QDBusMessage)));
  read("color-scheme");
  read("contrast");
}

void PortalAppearance::read(const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "Read");
  call << QString(group) << key;
  // Counted before the call is sent and decremented in finished, whether the reply is a value or
  // an error.
  ++unanswered_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key] {
    // Deleted later, because the watcher is still emitting the signal being handled.
    watcher->deleteLater();
    --unanswered_;
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (!reply.isError()) apply(key, reply.value().variant());
  });
}

// Taken as a whole message: a typed slot with a QDBusVariant misses the signal under QApplication.
void PortalAppearance::onSettingChanged(const QDBusMessage& message) {
  // The match was made with no sender, so only a message from the portal's current owner is taken.
  if (!portal_.owns(message.service())) return;
  const QList<QVariant> arguments = message.arguments();
  // The signal carries the group, the key and the value, in that order.
  if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(group)) return;
  apply(arguments[1].toString(), arguments[2]);
}

void PortalAppearance::apply(const QString& key, const QVariant& raw) {
  const QVariant value = unwrapped(raw);
  bool isNumber = false;
  // Anything that is not the number 1 counts as false, e.g. color-scheme 2 gives light.
  const bool isOne = value.toUInt(&isNumber) == 1 && isNumber;
  Appearance next = appearance_;
  if (key == QLatin1String("color-scheme")) {
    next.dark = isOne;
  } else if (key == QLatin1String("contrast")) {
    next.reduceTransparency = isOne;
  } else {
    // A key other than these two changes nothing and emits no signal.
    return;
  }
  if (next == appearance_) return;
  appearance_ = next;
  emit changed(appearance_);
}

}  // namespace orvane::desktop
