#pragma once

// One synced quivel's real-time hint channel: turns the transport's events into a poke of the
// quivel's sync coordinator or a refresh of the quivel list, and every error into onAuthError.
// A connection coming up pokes at once; change hints ("file.", "file-version.", "folder.",
// "workspace.") fold into one poke 0.5 s after the last of them, timed on the app clock.
//
// Owns its transport; the owner wires the transport's callbacks to the handle* members.
// Destroying the hint socket cancels its pending poke. Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/AppClock.h"
#include "app/state/HintSocketTransport.h"
#include "platform/json/JSON.h"
#include "platform/log/Log.h"

namespace orvane::app {

enum class HintEventAction { debouncedPoke, quivelUpdated, quivelDeleted, ignore };

// Case-sensitive; exact names first, then the prefixes, dot included.
HintEventAction classifyHintEvent(std::string_view name);

class QuivelHintSocket {
 public:
  struct Callbacks {
    std::function<void()> poke;
    std::function<void()> onQuivelUpdated;
    std::function<void()> onQuivelDeleted;
    std::function<void()> onAuthError;
  };

  static constexpr std::chrono::milliseconds kDebounceInterval{500};

  QuivelHintSocket(std::string quivelId, std::unique_ptr<HintSocketTransport> transport, Callbacks callbacks,
                   std::shared_ptr<AppClock> clock);

  void handleConnect();
  void handleEvent(const std::string& name, const std::optional<json::Value>& payload);
  void handleError();
  void schedulePoke();
  void cancelPendingPoke();

  const std::string& quivelId() const { return quivelId_; }
  HintSocketTransport& transport() { return *transport_; }

 private:
  const std::string quivelId_;
  const std::unique_ptr<HintSocketTransport> transport_;
  const Callbacks callbacks_;
  const std::shared_ptr<AppClock> clock_;
  const log::Logger logger_{"app.orvane.desktop", "hint-socket"};
  std::unique_ptr<AppTimer> debounce_;
};

}  // namespace orvane::app
