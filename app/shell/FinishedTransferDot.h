#pragma once

// The short "Transfer finished" state of the tray icon: the green dot shows for 4 seconds from
// the first refresh that saw the current Transfer done, and a re-check 4.1 seconds after that
// takes it away even when nothing else changes. Main thread; the re-check is a timer this object
// owns, so it never outlives it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/StatusDot.h"
#include "app/state/AppClock.h"

namespace orvane::app {

class FinishedTransferDot {
 public:
  static constexpr std::chrono::milliseconds window{4000};
  static constexpr std::chrono::milliseconds recheckAfter{4100};

  // refresh: recomputes and applies the dot; run by the re-check.
  FinishedTransferDot(std::shared_ptr<AppClock> clock, std::function<void()> refresh);

  // draftState: the current draft's state text ("uploading", "done" ...), none without a draft.
  StatusDotOverride override(const std::optional<std::string>& draftState);

 private:
  const std::shared_ptr<AppClock> clock_;
  const std::function<void()> refresh_;
  std::optional<BootClock::time_point> finishedAt_;
  std::unique_ptr<AppTimer> recheck_;
};

}  // namespace orvane::app
