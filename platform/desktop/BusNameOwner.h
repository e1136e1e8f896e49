#pragma once

// Which connection owns a well-known bus name, followed without a blocking call on the bus.
//
// A signal connection made with a service name makes Qt ask the bus for the name's owner and wait
// for the answer, which stalls the caller for as long as the bus hangs. Signals of such a service
// are therefore connected without a service name (any sender), and their handler takes only the
// ones this follower says come from the name's owner: the owner is asked for asynchronously and
// followed through the bus's owner-change signal, which Qt connects without asking.
//
// Main thread only; the follower lives as long as the handlers that ask it.

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

namespace orvane::desktop {

class BusNameOwner final : public QObject {
  Q_OBJECT

 public:
  BusNameOwner(QDBusConnection bus, QString name, QObject* parent = nullptr);

  // True when sender (a message's service(): the sending connection's unique name) owns the name.
  // False while the owner is not known yet.
  bool owns(const QString& sender) const { return !owner_.isEmpty() && sender == owner_; }

 private:
  QDBusConnection bus_;
  const QString name_;
  QDBusServiceWatcher watcher_;
  QString owner_;
  bool ownerChangeSeen_ = false;  // a change seen first is newer than the asked owner
};

}  // namespace orvane::desktop
