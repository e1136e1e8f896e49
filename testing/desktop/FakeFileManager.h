#pragma once

// A file manager's D-Bus interface for tests: records the items it was asked to show, and can
// refuse.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QStringList>

#include <utility>

namespace orvane::test {

class FakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  explicit FakeFileManager(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.registerObject("/org/freedesktop/FileManager1", this, QDBusConnection::ExportAllSlots);
    bus_.registerService("org.freedesktop.FileManager1");
  }

  QList<QStringList> shown;
  bool refuse = false;

 public slots:
  void ShowItems(const QStringList& uris, const QString&) {
    if (refuse) {
      sendErrorReply(QDBusError::Failed, "cannot");
      return;
    }
    shown << uris;
  }

 private:
  QDBusConnection bus_;
};

}  // namespace orvane::test
