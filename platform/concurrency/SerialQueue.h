#pragma once

// A serial queue: bodies run one at a time, in the order they were given, on the queue's own
// thread. async() may be called from any thread, a body of this queue included, and never waits.
//
// Destruction drains: every body already given still runs, then the thread ends. The destructor
// waits for that, except when it runs on the queue's own thread (a body dropped the last owner of
// its queue): then the thread finishes the remaining bodies on its own and the destructor returns
// at once. A body that throws ends the process, as any exception leaving a thread does.

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace orvane {

class SerialQueue {
 public:
  // The label names the thread (its first 15 bytes, the system's limit) for debuggers and logs.
  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  // Queues body behind every body given before; returns at once.
  void async(std::function<void()> body);

  // True when called from a body running on this queue.
  bool isCurrent() const;

 private:
  struct State;  // shared with the thread, which may outlive the queue (see above)

  const std::string label_;
  const std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace orvane
