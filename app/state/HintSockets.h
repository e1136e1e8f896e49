#pragma once

// What the application state asks of the real-time hint sockets: one socket per synced quivel,
// started when the quivel is activated, stopped when its domain is removed, all stopped at sign-out
// and all reconnected by a manual resync. The default does nothing; the hint channel fills it.
//
// Main thread only.

#include <functional>
#include <string>

namespace orvane::app {

class HintSockets {
 public:
  virtual ~HintSockets() = default;

  // Starts the quivel's socket unless it has one; `poke` reaches the quivel's sync coordinator
  // (it holds the coordinator weakly and does nothing once it is gone).
  virtual void start(const std::string& quivelId, std::function<void()> poke) = 0;
  virtual void stop(const std::string& quivelId) = 0;
  virtual void stopAll() = 0;
  virtual void reconnectAll() = 0;
};

class NoHintSockets final : public HintSockets {
 public:
  void start(const std::string&, std::function<void()>) override {}
  void stop(const std::string&) override {}
  void stopAll() override {}
  void reconnectAll() override {}
};

}  // namespace orvane::app
