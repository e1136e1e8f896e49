/*
 * Reveals a path in the file manager. It first asks the bus, with two blocking calls, whether
 * FileManager1 is running or activatable. If it is, ShowItems is sent asynchronously; otherwise
 * the injected folder opener runs. A failed ShowItems reply also falls back to the opener.
 */
#include "platform/desktop/FileManagerReveal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace orvane::desktop {
namespace {

constexpr const char* fileManagerService = "org.freedesktop.FileManager1";

}  // namespace

FileManagerReveal::FileManagerReveal(QDBusConnection bus, std::function<void(const std::filesystem::path&)> openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {}

void FileManagerReveal::reveal(const std::filesystem::path& item) {
  // A folder opens as itself; a file in its folder.
  const std::filesystem::path folder = std::filesystem::is_directory(item) ? item : item.parent_path();
  bool offered = false;
  if (bus_.isConnected() && bus_.interface()) {
    offered = bus_.interface()->isServiceRegistered(fileManagerService);
    if (!offered) {
      const QDBusReply<QStringList> activatable = bus_.interface()->activatableServiceNames();
      offered = activatable.isValid() && activatable.value().contains(fileManagerService);
    }
  }
  if (!offered) {
    openFolder_(folder);
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(fileManagerService, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems");
  // The item itself is sent as a fully encoded file URI. The second argument, the startup id,
  // stays empty.
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded)}
       << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // The callback copies the folder and the opener. The watcher is a child of this object, so it
  // goes with it and the callback never runs afterwards.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, folder, open = openFolder_] {
    watcher->deleteLater();
    // Any error reply, a timeout included, opens the folder instead; success needs nothing more.
    if (QDBusPendingReply<>(*watcher).isError()) open(folder);
  });
}

std::shared_ptr<FileManagerReveal> FileManagerReveal::system() {
  return std::make_shared<FileManagerReveal>(QDBusConnection::sessionBus(), [](const std::filesystem::path& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  });
}

}  // namespace orvane::desktop
