#pragma once

// A hint transport that counts connect() and disconnect() and lets the test play the client's
// events through the installed callbacks.

#include <memory>
#include <string>

#include "app/state/HintSocketTransport.h"

namespace orvane::test {

class FakeHintTransport final : public app::HintSocketTransport {
 public:
  struct Counts {
    int connects = 0;
    int disconnects = 0;
  };

  explicit FakeHintTransport(std::shared_ptr<Counts> counts = std::make_shared<Counts>()) : counts(std::move(counts)) {}

  void connect() override { ++counts->connects; }
  void disconnect() override { ++counts->disconnects; }

  void playConnect() { onConnect(); }
  void playEvent(const std::string& name) { onEvent(name, std::nullopt); }
  void playError() { onError(); }

  std::shared_ptr<Counts> counts;
};

}  // namespace orvane::test
