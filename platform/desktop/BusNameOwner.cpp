/*
 * Tracks which connection owns a bus name without blocking. The constructor starts a watcher on
 * owner changes and sends one asynchronous GetNameOwner. Whichever of the two answers is newer
 * sets owner_, and owns() compares senders against it.
 */
#include "platform/desktop/BusNameOwner.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orvane::desktop {

BusNameOwner::BusNameOwner(QDBusConnection bus, QString name, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      name_(std::move(name)),
      watcher_(name_, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) {
            ownerChangeSeen_ = true;
            owner_ = newOwner;
          });
  // Without a connection nothing is asked, so owner_ stays empty and owns() is false unless a
  // change signal arrives.
  if (!bus_.isConnected()) return;
  QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetNameOwner");
  ask << name_;
  auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
    answer->deleteLater();
    const QDBusPendingReply<QString> reply = *answer;
    // A change signal that came first is newer and wins. An error reply leaves the owner unknown.
    if (!ownerChangeSeen_ && !reply.isError()) owner_ = reply.value();
  });
}

}  // namespace orvane::desktop
