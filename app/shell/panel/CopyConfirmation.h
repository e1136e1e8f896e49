#pragma once

// When the "Copied" toast shows: `show(id)` names what was copied (a recent Transfer's id, or any
// fixed id for a single link) and `shownId` holds it until 1.4 s after the latest show, then
// becomes empty. A later show, of the same id or another, restarts the delay; the earlier hide
// never runs. Destroying it (its screen going away) cancels the hide. Where the toast goes is the
// screen's. Main thread only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>

#include "app/shell/panel/HideAfterDelay.h"

namespace orvane::app::panel {

class CopyConfirmation : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by a screen's view model")

  Q_PROPERTY(QString shownId READ shownId NOTIFY shownIdChanged)
  Q_PROPERTY(bool shown READ shown NOTIFY shownIdChanged)

 public:
  static constexpr std::chrono::milliseconds hideDelay{1400};

  explicit CopyConfirmation(std::shared_ptr<AppClock> clock, QObject* parent = nullptr)
      : QObject(parent), hide_(std::move(clock)) {}

  const QString& shownId() const { return shownId_; }
  bool shown() const { return !shownId_.isEmpty(); }

  Q_INVOKABLE void show(const QString& id) {
    hide_.start(hideDelay, [this] { setShownId(QString()); });
    setShownId(id);
  }

 signals:
  void shownIdChanged();

 private:
  void setShownId(const QString& id) {
    if (id == shownId_) return;
    shownId_ = id;
    emit shownIdChanged();
  }

  HideAfterDelay hide_;
  QString shownId_;
};

}  // namespace orvane::app::panel
