#pragma once

// The hint sockets for tests: records every call as text ("start q1", "stop q1", "stopAll",
// "reconnectAll") and keeps each started quivel's poke so a test can fire it.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/state/HintSockets.h"

namespace orvane::test {

class RecordingHintSockets final : public app::HintSockets {
 public:
  void start(const std::string& quivelId, std::function<void()> poke) override {
    calls.push_back("start " + quivelId);
    if (!pokes.contains(quivelId)) pokes[quivelId] = std::move(poke);
  }
  void stop(const std::string& quivelId) override {
    calls.push_back("stop " + quivelId);
    pokes.erase(quivelId);
  }
  void stopAll() override {
    calls.push_back("stopAll");
    pokes.clear();
  }
  void reconnectAll() override { calls.push_back("reconnectAll"); }

  std::vector<std::string> calls;
  std::map<std::string, std::function<void()>> pokes;
};

}  // namespace orvane::test
