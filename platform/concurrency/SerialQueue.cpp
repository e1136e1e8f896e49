#include "platform/concurrency/SerialQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace orvane {

struct SerialQueue::State {
  std::thread::id worker;  // set before the thread starts, never changed
  std::mutex mutex;        // guards the fields below
  std::condition_variable changed;
  std::deque<std::function<void()>> bodies;
  bool closing = false;
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
  // Hold the lock while starting, so the thread cannot run a body before `worker` is known.
  std::lock_guard lock(state_->mutex);
  thread_ = std::thread([state = state_] {
    { std::lock_guard started(state->mutex); }
    while (true) {
      std::function<void()> body;
      {
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, [&] { return state->closing || !state->bodies.empty(); });
        if (state->bodies.empty()) return;  // closing and drained
        body = std::move(state->bodies.front());
        state->bodies.pop_front();
      }
      body();
    }
  });
  state_->worker = thread_.get_id();
  pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->changed.notify_one();
  if (isCurrent()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialQueue::async(std::function<void()> body) {
  {
    std::lock_guard lock(state_->mutex);
    state_->bodies.push_back(std::move(body));
  }
  state_->changed.notify_one();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->worker; }

}  // namespace orvane
