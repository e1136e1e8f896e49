/*
 * Posts notifications through org.freedesktop.Notifications without blocking on the bus.
 * Availability is asked asynchronously at construction and again after the server's name goes, and
 * a counter drops stale answers. post() first learns, once, whether the server reads body markup,
 * then sends Notify, passing any earlier server id for the same identifier as the one to replace.
 * Replies fill two maps, identifier to server id and server id to identifier and userInfo. Action
 * and close signals from the name's current owner read these maps and prune them.
 */
#include "platform/desktop/DBusNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace orvane::desktop {
namespace {

constexpr const char* notificationsService = "org.freedesktop.Notifications";
constexpr const char* notificationsPath = "/org/freedesktop/Notifications";
constexpr const char* notificationsInterface = "org.freedesktop.Notifications";

}  // namespace

// Works byte by byte, so quotes and multibyte characters pass unchanged. Example: "a<b & c"
// becomes "a&lt;b &amp; c".
std::string escapeNotificationMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::shared_ptr<NotificationCenter> NotificationCenter::onBus(const QDBusConnection& bus, std::string appName) {
  return std::make_shared<DBusNotificationCenter>(bus, std::move(appName));
}

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection bus, std::string appName)
    : bus_(std::move(bus)),
      appName_(std::move(appName)),
      watcher_(notificationsService, bus_,
               QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration),
      server_(bus_, notificationsService) {
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    ++availabilityAsks_;  // an answer still on its way is older than this
    available_ = true;
  });
  // A name that goes away may still be activatable, so it is asked again rather than set to false.
  connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { askAvailability(); });
  askAvailability();
  // Taken as whole messages: typed slots miss signals under some application types. No service
  // name: Qt would wait on the bus for its owner (BusNameOwner.h).
  bus_.connect(QString(), notificationsPath, notificationsInterface, "ActionInvoked", this,
               SLOT(onActionInvoked(QDBusMessage)));
  bus_.connect(QString(), notificationsPath, notificationsInterface, "NotificationClosed", this,
               SLOT(onNotificationClosed(QDBusMessage)));
}

bool DBusNotificationCenter::isAvailable() {
  if (!bus_.isConnected()) return false;
  // A server that came up since is seen by the next call, whether or not its name's signal came.
  if (available_ == false) askAvailability();
  return available_.value_or(true);
}

void DBusNotificationCenter::askAvailability() {
  if (!bus_.isConnected()) return;
  // Each ask takes a new number, and a reply whose number is no longer the latest is dropped.
  // Example: asks 1 and 2 are in flight; the reply to 1 sees 1 != 2 and changes nothing. A
  // registration also bumps the number, so older replies cannot undo it.
  const int ask = ++availabilityAsks_;
  // Running now, or started by the bus when first called.
  QDBusMessage owned = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner");
  owned << QString(notificationsService);
  auto* ownedWatcher = new QDBusPendingCallWatcher(bus_.asyncCall(owned), this);
  connect(ownedWatcher, &QDBusPendingCallWatcher::finished, this, [this, ownedWatcher, ask] {
    ownedWatcher->deleteLater();
    if (ask != availabilityAsks_) return;
    const QDBusPendingReply<bool> reply = *ownedWatcher;
    // An error, or a name with no owner, falls through to the activatable list, since the bus can
    // start the server on the first call.
    if (!reply.isError() && reply.value()) {
      available_ = true;
      return;
    }
    QDBusMessage listed = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "ListActivatableNames");
    auto* listedWatcher = new QDBusPendingCallWatcher(bus_.asyncCall(listed), this);
    connect(listedWatcher, &QDBusPendingCallWatcher::finished, this, [this, listedWatcher, ask] {
      listedWatcher->deleteLater();
      if (ask != availabilityAsks_) return;
      const QDBusPendingReply<QStringList> names = *listedWatcher;
      // An error here counts as unavailable.
      available_ = !names.isError() && names.value().contains(notificationsService);
    });
  });
}

void DBusNotificationCenter::withMarkupSupport(std::function<void(bool readsMarkup)> then) {
  if (readsMarkup_) {
    then(*readsMarkup_);
    return;
  }
  waitingForCapabilities_.push_back(std::move(then));
  // Only the first waiting caller sends GetCapabilities; later callers queue until its reply runs
  // them all in order.
  if (waitingForCapabilities_.size() > 1) return;  // already asked
  QDBusMessage ask = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface,
                                                     "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> reply = *watcher;
    // An error reply counts as no markup, so bodies go unescaped. The answer is kept for the
    // object's life and is not asked again.
    readsMarkup_ = !reply.isError() && reply.value().contains("body-markup");
    // The queue is taken out and emptied before the callbacks run, so none of them iterates a
    // vector being changed.
    auto waiting = std::move(waitingForCapabilities_);
    waitingForCapabilities_.clear();
    for (auto& then : waiting) then(*readsMarkup_);
  });
}

void DBusNotificationCenter::post(const NotificationRequest& request, std::function<void(bool accepted)> accepted) {
  // The request is copied into the callback because it may run after post() has returned.
  withMarkupSupport([this, request, accepted = std::move(accepted)](bool readsMarkup) mutable {
    send(request, readsMarkup, std::move(accepted));
  });
}

void DBusNotificationCenter::send(const NotificationRequest& request, bool readsMarkup,
                                  std::function<void(bool accepted)> accepted) {
  QStringList actions;
  for (const auto& action : request.actions) {
    // Notify takes actions as one flat list of alternating keys and labels: {"default","Open"}
    // becomes ["default","Open"].
    actions << QString::fromStdString(action.key) << QString::fromStdString(action.label);
  }
  const std::string body = readsMarkup ? escapeNotificationMarkup(request.body) : request.body;
  auto existing = serverIds_.find(request.identifier);
  // 0 asks the server for a new notification; a known id asks it to replace that one. A closed
  // notification's id has been dropped, so reposting its identifier makes a new one.
  const uint replaces = existing == serverIds_.end() ? 0 : existing->second;
  QVariantMap hints;
  hints.insert("desktop-entry", "orvane");

  QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                      notificationsInterface, "Notify");
  call << QString::fromStdString(appName_) << replaces << QString("orvane") << QString::fromStdString(request.title)
       << QString::fromStdString(body) << actions << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, request, accepted = std::move(accepted)] {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            if (reply.isError()) {
              if (accepted) accepted(false);
              return;
            }
            const uint id = reply.value();
            auto previous = serverIds_.find(request.identifier);
            // If the server answered with a new id for the identifier, the old id's entry goes, so
            // later signals about it reach no handler.
            if (previous != serverIds_.end() && previous->second != id) posted_.erase(previous->second);
            serverIds_[request.identifier] = id;
            posted_[id] = Posted{request.identifier, request.userInfo};
            if (accepted) accepted(true);
          });
}

void DBusNotificationCenter::setResponseHandler(std::function<void(const NotificationResponse&)> handler) {
  handler_ = std::move(handler);
}

void DBusNotificationCenter::onActionInvoked(const QDBusMessage& message) {
  // Signals are taken from any sender, so only those from the name's current owner count. Until
  // the owner is known, all are dropped.
  if (!server_.owns(message.service())) return;
  const QList<QVariant> arguments = message.arguments();
  // ActionInvoked carries the id and the action key; messages of any other shape are ignored.
  if (arguments.size() != 2) return;
  const uint id = arguments[0].toUInt();
  const QString actionKey = arguments[1].toString();
  auto it = posted_.find(id);
  if (it == posted_.end() || !handler_) return;  // another program's notification, or not ours now
  handler_(NotificationResponse{it->second.identifier, actionKey.toStdString(), it->second.userInfo});
}

void DBusNotificationCenter::onNotificationClosed(const QDBusMessage& message) {
  if (!server_.owns(message.service())) return;
  const QList<QVariant> arguments = message.arguments();
  if (arguments.isEmpty()) return;
  auto it = posted_.find(arguments[0].toUInt());
  if (it == posted_.end()) return;
  auto byIdentifier = serverIds_.find(it->second.identifier);
  // The identifier's mapping is removed only when it still names this id, so a newer notification
  // under the same identifier keeps its replacement target.
  if (byIdentifier != serverIds_.end() && byIdentifier->second == it->first) serverIds_.erase(byIdentifier);
  posted_.erase(it);
}

}  // namespace orvane::desktop
