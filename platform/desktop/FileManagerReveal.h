#pragma once

// Shows a file or folder in the user's file manager: selected in its folder through the file
// manager's D-Bus interface (org.freedesktop.FileManager1 ShowItems), or, when no file manager
// offers it or the call fails, the folder itself opened with the desktop's default handler.
// Main thread; returns at once. A call still waiting when the object goes is dropped.

#include <QDBusConnection>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

namespace orvane::desktop {

class FileManagerReveal final : public QObject {
  Q_OBJECT

 public:
  // openFolder: the fallback (QDesktopServices in the program).
  FileManagerReveal(QDBusConnection bus, std::function<void(const std::filesystem::path& folder)> openFolder);

  void reveal(const std::filesystem::path& item);

  // The real one: the session bus, and QDesktopServices::openUrl for the fallback.
  static std::shared_ptr<FileManagerReveal> system();

 private:
  QDBusConnection bus_;
  std::function<void(const std::filesystem::path&)> openFolder_;
};

}  // namespace orvane::desktop
