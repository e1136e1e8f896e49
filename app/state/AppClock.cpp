/*
 * Implements the application clock over the machine's wall clock, BootClock and one-shot timers.
 * Each timer is a CLOCK_BOOTTIME timerfd, armed in its constructor and watched by a
 * QSocketNotifier. The constructor throws std::system_error when the fd cannot be created or
 * armed. system() hands every caller the same instance.
 */
#include "app/state/AppClock.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>

namespace orvane::app {
namespace {

// One timerfd, armed once; its notifier fires the action and disarms.
class BootTimer final : public AppTimer {
 public:
  BootTimer(std::chrono::nanoseconds delay, std::function<void()> action) : action_(std::move(action)) {
    fd_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    // A zero it_value would disarm the timer: the shortest wait is one nanosecond.
    const auto ns = std::max<std::int64_t>(delay.count(), 1);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (timerfd_settime(fd_, 0, &spec, nullptr) != 0) {
      // errno is saved first because close() may overwrite it before the exception is built.
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "timerfd_settime");
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { fire(); });
  }
  ~BootTimer() override {
    // The notifier goes before the descriptor is closed, so it never watches a closed fd.
    notifier_.reset();
    ::close(fd_);
  }

  void cancel() override {
    active_ = false;
    // Disabling the notifier keeps a later expiry from reaching fire(); the fd itself stays armed
    // but is never read.
    if (notifier_) notifier_->setEnabled(false);
  }
  bool isActive() const override { return active_; }

 private:
  void fire() {
    std::uint64_t expirations = 0;
    // Reading drains the expiration count so the fd stops being readable. EAGAIN means nothing has
    // expired yet, so the notifier stays enabled; other read errors fall through and still run the
    // action.
    if (::read(fd_, &expirations, sizeof expirations) < 0 && errno == EAGAIN) return;
    notifier_->setEnabled(false);
    // Covers an activation that was already queued when cancel() ran: the timer disarms without
    // calling the action.
    if (!active_) return;
    active_ = false;
    // The action may destroy this timer: move it out first.
    auto action = std::move(action_);
    action();
  }

  int fd_ = -1;
  bool active_ = true;
  std::function<void()> action_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class SystemAppClock final : public AppClock {
 public:
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }
  BootClock::time_point bootNow() const override { return BootClock::now(); }
  std::unique_ptr<AppTimer> startTimer(std::chrono::nanoseconds delay, std::function<void()> action) override {
    return std::make_unique<BootTimer>(delay, std::move(action));
  }
};

}  // namespace

std::shared_ptr<AppClock> AppClock::system() {
  // A function-local static, built once on the first call.
  static const auto clock = std::make_shared<SystemAppClock>();
  return clock;
}

}  // namespace orvane::app
