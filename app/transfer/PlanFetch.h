#pragma once

// Fetches quivels' plans for the option controls: a fetch on a worker and, when it fails, a log
// line, a wait of two seconds on the application clock and one more try if the caller still
// wants that quivel's plan. Which quivels have a chain running is the caller's to track.
//
// Main thread only. Owned by its context; destroying it cancels the waits, and answers that
// arrive after the context is gone are dropped.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/state/AppClock.h"
#include "kit/client/ServiceRecords.h"

class QObject;

namespace orvane {
class TransferServicing;
}

namespace orvane::app {

class PlanFetch {
 public:
  static constexpr std::chrono::seconds retryDelay{2};

  PlanFetch(QObject* context, std::shared_ptr<AppClock> clock) : context_(context), clock_(std::move(clock)) {}
  PlanFetch(const PlanFetch&) = delete;
  PlanFetch& operator=(const PlanFetch&) = delete;

  // Runs one chain for the quivel. After a failure with retries left, wantsRetry() is asked after
  // the wait. done runs once with the plan, or none when every try failed or the retry was not
  // wanted.
  void load(const std::string& quivelId, std::shared_ptr<const TransferServicing> service, int retriesLeft,
            std::stop_token stop, std::function<bool()> wantsRetry,
            std::function<void(std::optional<PlanDTO>)> done);

 private:
  QObject* const context_;
  const std::shared_ptr<AppClock> clock_;
  std::uint64_t nextWait_ = 0;
  std::map<std::uint64_t, std::unique_ptr<AppTimer>> waits_;  // retry waits running, by number
};

}  // namespace orvane::app
