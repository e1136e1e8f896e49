/*
 * Runs rounds one after another from a queue. request joins an ask already queued under the same
 * key or queues a new one. startNext runs the front ask, whose finished callback finishes all its
 * promises and then starts the next ask.
 */
#include "app/shell/SerialRounds.h"

#include <utility>

namespace orvane::app {

QFuture<void> SerialRounds::request(const std::string& key, Round round) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  Ask* joined = nullptr;
  for (auto& ask : queued_) {
    // Only queued asks are joined; a running one has already been popped. So a request under the
    // same key during a round waits for a fresh round.
    if (ask.key == key) joined = &ask;
  }
  if (joined) {
    joined->waiting.push_back(std::move(promise));
  } else {
    queued_.push_back({key, std::move(round), {std::move(promise)}});
  }
  if (!running_) startNext();
  return done;
}

void SerialRounds::startNext() {
  if (queued_.empty()) return;
  running_ = true;
  auto ask = std::make_shared<Ask>(std::move(queued_.front()));
  queued_.pop_front();
  // Held weakly: a round outliving its owner must not touch it.
  std::weak_ptr<bool> alive = alive_;
  ask->round([this, alive, ask] {
    for (auto& promise : ask->waiting) promise->finish();
    if (alive.expired()) return;
    running_ = false;
    startNext();
  });
}

}  // namespace orvane::app
