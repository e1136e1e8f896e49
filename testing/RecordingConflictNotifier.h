#pragma once

// A conflict notifier for tests: records each domain it was asked about, in order, and answers at
// once, or holds every answer until the test lets them go (or drops them: cancelled).

#include <QFuture>
#include <QPromise>
#include <memory>
#include <string>
#include <vector>

#include "app/state/ConflictNotifying.h"

namespace orvane::test {

class RecordingConflictNotifier final : public app::ConflictNotifying {
 public:
  QFuture<void> notifyConflicts(const std::string& domain) override {
    calls.push_back(domain);
    if (!holding) return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    held.push_back(promise);
    return promise->future();
  }

  // Answers every held call.
  void releaseAll() {
    for (auto& promise : held) promise->finish();
    held.clear();
  }

  // Ends every held call cancelled, as a notifier that went away would.
  void dropAll() { held.clear(); }

  std::vector<std::string> calls;
  bool holding = false;
  std::vector<std::shared_ptr<QPromise<void>>> held;
};

}  // namespace orvane::test
