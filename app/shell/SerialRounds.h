#pragma once

// Notification rounds that never overlap. Two rounds at once would both read the same waiting
// notices and post each twice (the server has not yet answered the first post, so the second
// cannot replace it). A round asked for while one runs starts when it ends; asks under one key
// that wait together are served by one round.
//
// Main thread: request() and the round's finished() are called there.

#include <QFuture>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::app {

class SerialRounds {
 public:
  // Runs one round; it calls finished once, on the main thread, when the round is over. A round
  // that never calls it (its owner went away) leaves the asks cancelled.
  using Round = std::function<void(std::function<void()> finished)>;

  // The future finishes when a round that started after this call has finished.
  QFuture<void> request(const std::string& key, Round round);

 private:
  struct Ask {
    std::string key;
    Round round;
    std::vector<std::shared_ptr<QPromise<void>>> waiting;
  };

  void startNext();

  std::deque<Ask> queued_;
  bool running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvane::app
