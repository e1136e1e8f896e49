#pragma once

// Holds the requests to one method and path inside the service until the test lets them go, so a
// test can stop a client at a known point and count the requests under way at once, without
// sleeping. A held request has been recorded but not yet answered; once let go it is answered as
// usual (scripted answer or model). Shutting the service down lets every held request go.
// Thread-safe: handlers wait here on the service's threads while the test calls in.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace orvane::testing {

class RequestGate {
 public:
  // path as in FakeService::script; a path ending in "*" matches every path that starts with
  // the text before it ("/upload/*").
  RequestGate(std::string method, std::string path);

  bool matches(const std::string& method, const std::string& path) const;

  // Lets the next count requests pass, the held ones first (oldest first is not promised).
  void release(int count = 1);
  // Lets every held and every later request pass.
  void open();
  // Blocks until count requests are held at once; false when that did not happen within limit
  // (a generous bound against a hung test, not a timing assumption).
  bool waitUntilHeld(int count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Blocks until count matching requests have arrived in all; false as above.
  bool waitUntilArrived(int count, std::chrono::milliseconds limit = std::chrono::seconds(20));

  int held() const;
  int arrived() const;  // every matching request so far, passed or held
  int mostHeldAtOnce() const;

  // Called by the service's handler: returns once the request may pass.
  void pass();

 private:
  const std::string method_;
  const std::string path_;
  const bool prefix_;

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  int permits_ = 0;
  bool open_ = false;
  int held_ = 0;
  int arrived_ = 0;
  int mostHeld_ = 0;
};

}  // namespace orvane::testing
