#pragma once

// Keeps the tray icon's image current: from the session, the primary sync status, the current
// Transfer's state and the appearance it computes the dot and alpha, paints them into the logo and
// hands the image on. It also repaints by itself: a few times a cycle while the dot pulses, and
// once when the finished-Transfer window ends. Main thread; its timers die with it.

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/DotPulse.h"
#include "app/shell/FinishedTransferDot.h"
#include "app/shell/StatusDot.h"
#include "app/state/AppClock.h"

namespace orvane::app {

struct StatusIconInputs {
  bool signedIn = false;
  std::optional<DotSyncStatus> status;     // none: no quivel synced
  std::optional<std::string> draftState;   // none: no Transfer draft
  bool darkAppearance = false;
};

class StatusIconRenderer {
 public:
  // logo: the monochrome tray logo; a null image paints nothing (the caller's fallback stays).
  // apply: sets the tray's image.
  StatusIconRenderer(QImage logo, std::shared_ptr<AppClock> clock, std::function<void(const QImage&)> apply);

  void refresh(const StatusIconInputs& inputs);
  StatusIconLook look() const { return look_; }

 private:
  void paint();

  const QImage logo_;
  const std::function<void(const QImage&)> apply_;
  StatusIconInputs inputs_;
  StatusIconLook look_;
  FinishedTransferDot finished_;
  DotPulse pulse_;
};

}  // namespace orvane::app
