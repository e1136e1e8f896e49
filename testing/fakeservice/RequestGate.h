#pragma once

// Holds the requests to one method and path inside the service until the test lets them go, so a
// test can stop a client at a known point and count the requests under way at once, without
// sleeping. A held request has been recorded but not yet answered; once let go it is answered as
// usual (scripted answer or model). Shutting the service down lets every held request go.
// Thread-safe: handlers wait here on the service's threads while the test calls in.
//
// A gate on every method and path ("*", "*") is a stalled service: it has read each request and
// answers none. The test then carries the held requests out one at a time in the order it
// chooses (carryOut), each answered before the next goes, as a stalled server that resumes may
// work through what it read in any order, a killed client's requests among them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/fakeservice/RecordedRequest.h"

namespace orvane::testing {

// A request a gate holds; ticket counts the requests the gate held, from 1, in arrival order.
struct HeldRequest {
  int ticket = 0;
  RecordedRequest request;
};

class RequestGate {
 public:
  // method "*" matches every method; path as in FakeService::script, and a path ending in "*"
  // matches every path that starts with the text before it ("/upload/*", "*").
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

  // The requests held now, in arrival order.
  std::vector<HeldRequest> heldRequests() const;
  // Lets the held request with this ticket go, alone, and returns once the service has answered
  // it (its change is in the model); false when no such request is held or it was not answered
  // within limit.
  bool carryOut(int ticket, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Lets the held request with this ticket go unanswered and never carried out: its connection
  // closes, as for a request its client never sent (a killed client's next one); false when no
  // such request is held.
  bool drop(int ticket);

  // Called by the service's handler: returns once the request may pass, with its ticket when it
  // was held (0 when it passed at once). The handler calls answered(ticket) once it has answered,
  // and carries out no request that was dropped.
  struct Passage {
    int ticket = 0;
    bool dropped = false;
  };
  Passage pass(const RecordedRequest& request);
  void answered(int ticket);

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
  int tickets_ = 0;
  std::vector<HeldRequest> holding_;  // in arrival order
  std::set<int> chosen_;              // carried out alone, not yet answered
  std::set<int> answered_;            // chosen ones the service answered
  std::set<int> dropped_;             // to go unanswered
};

}  // namespace orvane::testing
