#pragma once

// When the done screen's confetti bursts: once per trigger, 0.25 s after the first fire attempt
// that finds the size it was queued with still in place. A layout with no width queues nothing;
// a layout that changes the size before the attempt runs leaves the decision to its own attempt.
// QML reports each layout and answers burst() with the emitters' pulse.

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "app/state/AppClock.h"

namespace orvane::app::transfer_screens {

class ConfettiTrigger : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(bool fired READ fired NOTIFY firedChanged)

 public:
  explicit ConfettiTrigger(QObject* parent = nullptr);
  void setClock(std::shared_ptr<AppClock> clock) { clock_ = std::move(clock); }

  bool fired() const { return fired_; }
  Q_INVOKABLE void layout(double width, double height);

 signals:
  void firedChanged();
  void burst();

 private:
  void attempt(QSizeF size);

  std::shared_ptr<AppClock> clock_;
  std::vector<std::unique_ptr<AppTimer>> timers_;  // cancelled with the trigger
  QSizeF size_;
  bool fired_ = false;
};

}  // namespace orvane::app::transfer_screens
