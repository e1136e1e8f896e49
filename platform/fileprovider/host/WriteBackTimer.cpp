/*
 * Runs the loop behind WriteBackTimer on its own thread. Each pass clears the wake flag and calls
 * step_. With no time returned, it waits on woken_ until wake() sets the flag. With a time, it
 * sleeps on the clock under a per-pass stop_source, which wake() and the destructor end early
 * through sleep_.
 */
#include "platform/fileprovider/host/WriteBackTimer.h"

#include "platform/concurrency/Cancellation.h"

namespace orvane::fileprovider::host {

WriteBackTimer::WriteBackTimer(std::shared_ptr<const ContinuousClock> clock, Step step)
    : clock_(std::move(clock)), step_(std::move(step)), thread_([this](std::stop_token stop) { run(stop); }) {}

WriteBackTimer::~WriteBackTimer() {
  thread_.request_stop();
  {
    std::lock_guard lock(mutex_);
    if (sleep_) sleep_->request_stop();
  }
  woken_.notify_all();
  thread_.join();
}

void WriteBackTimer::wake() {
  {
    std::lock_guard lock(mutex_);
    wakeRequested_ = true;
    if (sleep_) sleep_->request_stop();
  }
  woken_.notify_all();
}

void WriteBackTimer::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::lock_guard lock(mutex_);
      // Cleared before step_ runs, so a wake() made during step_ stays set and the check below
      // skips the sleep for another pass.
      wakeRequested_ = false;
    }
    std::optional<ContinuousClock::Instant> next;
    try {
      next = step_();
    } catch (const std::exception& e) {
      log_.error(std::string("orvane fileprovider: sending staged writes failed: ") + e.what());
      next = clock_->now() + std::chrono::seconds(1);
    }
    std::unique_lock lock(mutex_);
    if (!next) {
      woken_.wait(lock, stop, [&] { return wakeRequested_; });
      continue;
    }
    if (wakeRequested_) continue;
    std::stop_source sleep;
    sleep_ = &sleep;
    lock.unlock();
    {
      // sleepUntil takes only one token, so a stop of the thread is forwarded into this pass's
      // sleep source.
      std::stop_callback stopping(stop, [&] { sleep.request_stop(); });
      try {
        clock_->sleepUntil(*next, sleep.get_token());
      } catch (const CancellationError&) {
        // woken or stopping: the loop decides
      }
    }
    lock.lock();
    sleep_ = nullptr;
  }
}

}  // namespace orvane::fileprovider::host
