/*
 * Bounds a quit. A thread started in the constructor waits up to limit for the destructor to
 * disarm it, and ends the process with status 0 if it does not.
 */
#include "app/shell/QuitDeadline.h"

#include <unistd.h>

#include <string>

namespace orvane::app {

QuitDeadline::QuitDeadline(std::chrono::milliseconds limit, log::Logger logger)
    : logger_(std::move(logger)), timer_([this, limit] {
        std::unique_lock guard(lock_);
        if (changed_.wait_for(guard, limit, [this] { return disarmed_; })) return;
        logger_.error("orvane launch: quitting took longer than " + std::to_string(limit.count()) +
                      " ms; ending now");
        ::_exit(0);  // no destructors: they are what did not end
      }) {}

QuitDeadline::~QuitDeadline() {
  {
    std::lock_guard guard(lock_);
    disarmed_ = true;
  }
  changed_.notify_all();
  timer_.join();
}

}  // namespace orvane::app
