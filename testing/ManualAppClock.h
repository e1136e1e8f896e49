#pragma once

// The application clock for tests: time moves only when the test calls advance(), which runs every
// timer that falls due, in deadline order (then in start order), on the calling thread. A timer
// started by an action runs in the same advance() when it falls due within it. The wall clock
// moves with advance() and can also be set on its own (a user changing the clock).

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/state/AppClock.h"

namespace orvane::test {

class ManualAppClock final : public app::AppClock {
 public:
  std::chrono::system_clock::time_point wallNow() const override { return wall_; }
  BootClock::time_point bootNow() const override { return boot_; }

  std::unique_ptr<app::AppTimer> startTimer(std::chrono::nanoseconds delay, std::function<void()> action) override {
    auto entry = std::make_shared<Entry>();
    entry->deadline = boot_ + std::max(delay, std::chrono::nanoseconds(0));
    entry->order = nextOrder_++;
    entry->action = std::move(action);
    entries_.push_back(entry);
    delays_.push_back(delay);
    return std::make_unique<Handle>(entry);
  }

  // Moves both clocks forward by `by`, firing what falls due on the way.
  void advance(std::chrono::nanoseconds by) {
    const auto end = boot_ + by;
    while (auto next = nextDue(end)) {
      wall_ += next->deadline - boot_;
      boot_ = next->deadline;
      next->active = false;
      auto action = std::move(next->action);
      action();
    }
    wall_ += end - boot_;
    boot_ = end;
  }
  // Fires what is due now (zero-delay timers).
  void runDue() { advance(std::chrono::nanoseconds(0)); }

  void setWall(std::chrono::system_clock::time_point wall) { wall_ = wall; }

  // Timers still waiting.
  std::size_t pendingTimers() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->active; }));
  }
  // The delay each timer was started with, in order.
  const std::vector<std::chrono::nanoseconds>& delays() const { return delays_; }
  // Time left until the earliest waiting timer, if any.
  std::optional<std::chrono::nanoseconds> nextDelay() const {
    std::optional<std::chrono::nanoseconds> best;
    for (const auto& e : entries_)
      if (e->active && (!best || e->deadline - boot_ < *best)) best = e->deadline - boot_;
    return best;
  }

 private:
  struct Entry {
    BootClock::time_point deadline;
    std::uint64_t order = 0;
    bool active = true;
    std::function<void()> action;
  };
  struct Handle final : app::AppTimer {
    explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
    ~Handle() override { cancel(); }
    void cancel() override {
      entry->active = false;
      entry->action = nullptr;
    }
    bool isActive() const override { return entry->active; }
    std::shared_ptr<Entry> entry;
  };

  std::shared_ptr<Entry> nextDue(BootClock::time_point end) {
    std::erase_if(entries_, [](const auto& e) { return !e->active; });
    std::shared_ptr<Entry> best;
    for (const auto& e : entries_)
      if (e->deadline <= end && (!best || e->deadline < best->deadline ||
                                 (e->deadline == best->deadline && e->order < best->order)))
        best = e;
    return best;
  }

  BootClock::time_point boot_{std::chrono::hours(100)};
  std::chrono::system_clock::time_point wall_{std::chrono::sys_days{std::chrono::year{2026} / 7 / 1}};
  std::uint64_t nextOrder_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::vector<std::chrono::nanoseconds> delays_;
};

}  // namespace orvane::test
