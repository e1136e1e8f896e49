#pragma once

// Collects the warnings that name a source under `prefix` (for example the panel module's
// "qrc:/qt/qml/Orvane/Panel/") while it lives, and passes every message on to the handler that
// was installed before. One at a time; messages may come from any thread.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cassert>
#include <utility>

namespace orvane::test {

class QmlWarningCatcher {
 public:
  explicit QmlWarningCatcher(QString prefix) : prefix_(std::move(prefix)) {
    assert(current() == nullptr);
    current() = this;
    previous_ = qInstallMessageHandler(&QmlWarningCatcher::handle);
  }
  ~QmlWarningCatcher() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  QmlWarningCatcher(const QmlWarningCatcher&) = delete;
  QmlWarningCatcher& operator=(const QmlWarningCatcher&) = delete;

  // The warnings caught since the last call.
  QStringList take() {
    QMutexLocker lock(&mutex_);
    QStringList taken;
    taken.swap(caught_);
    return taken;
  }

 private:
  static QmlWarningCatcher*& current() {
    static QmlWarningCatcher* catcher = nullptr;
    return catcher;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    auto* self = current();
    if (self == nullptr) return;
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(self->prefix_)) {
      QMutexLocker lock(&self->mutex_);
      self->caught_.append(message);
    }
    if (self->previous_ != nullptr) self->previous_(type, context, message);
  }

  const QString prefix_;
  QtMessageHandler previous_ = nullptr;
  QMutex mutex_;  // guards the field below
  QStringList caught_;
};

}  // namespace orvane::test
