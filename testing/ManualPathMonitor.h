#pragma once

// A path monitor that a test drives. start() and cancel() are recorded; deliver() hands a status
// to the handler on the queue given at start, as the system's monitor would, and returns once the
// handler has run. start() itself delivers nothing: the test delivers the first update too, and
// may deliver the same status twice (the system's monitor reports path changes that keep the
// status). deliver() must not be called from the queue.

#include <future>
#include <memory>
#include <mutex>

#include "platform/network/PathMonitoring.h"

namespace orvane::test {

class ManualPathMonitor final : public network::PathMonitoring {
 public:
  void start(std::shared_ptr<SerialQueue> queue, UpdateHandler handler) override {
    std::lock_guard lock(mutex_);
    if (started_ || cancelled_) return;
    started_ = true;
    queue_ = std::move(queue);
    handler_ = std::move(handler);
  }

  void cancel() override {
    std::shared_ptr<SerialQueue> queue;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      queue = queue_;
    }
    if (queue && !queue->isCurrent()) runOn(*queue, [] {});  // let a running update end
  }

  // False, and nothing delivered, before start or after cancel.
  bool deliver(network::PathStatus status) {
    std::shared_ptr<SerialQueue> queue;
    {
      std::lock_guard lock(mutex_);
      if (!started_ || cancelled_) return false;
      queue = queue_;
    }
    runOn(*queue, [this, status] {
      UpdateHandler handler;
      {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        handler = handler_;
      }
      handler(status);
    });
    return true;
  }

  bool started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  template <class Body>
  static void runOn(SerialQueue& queue, Body body) {
    auto ran = std::make_shared<std::promise<void>>();
    queue.async([ran, body] {
      body();
      ran->set_value();
    });
    ran->get_future().wait();
  }

  mutable std::mutex mutex_;  // guards the fields below
  bool started_ = false;
  bool cancelled_ = false;
  std::shared_ptr<SerialQueue> queue_;
  UpdateHandler handler_;
};

}  // namespace orvane::test
