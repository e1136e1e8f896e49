/*
 * Turns one quivel's transport events into callbacks: a connect pokes at once, change hints
 * restart a single debounce timer, list events call the update or delete callback, and errors call
 * onAuthError. classifyHintEvent picks the route by event name; the debounce timer is the only
 * state that changes.
 */
#include "app/state/QuivelHintSocket.h"

#include <array>

namespace orvane::app {

HintEventAction classifyHintEvent(std::string_view name) {
  if (name == "quivel.updated") return HintEventAction::quivelUpdated;
  if (name == "quivel.deleted") return HintEventAction::quivelDeleted;
  // Names matching neither the exact names nor these prefixes are ignored.
  static constexpr std::array<std::string_view, 4> kChangePrefixes{"file.", "file-version.", "folder.", "workspace."};
  for (const auto prefix : kChangePrefixes)
    if (name.starts_with(prefix)) return HintEventAction::debouncedPoke;
  return HintEventAction::ignore;
}

QuivelHintSocket::QuivelHintSocket(std::string quivelId, std::unique_ptr<HintSocketTransport> transport,
                                   Callbacks callbacks, std::shared_ptr<AppClock> clock)
    : quivelId_(std::move(quivelId)),
      transport_(std::move(transport)),
      callbacks_(std::move(callbacks)),
      clock_(std::move(clock)) {}

void QuivelHintSocket::handleConnect() {
  logger_.debug("hint socket connected for quivel " + quivelId_ + "; immediate poke");
  // The connect poke covers whatever a pending debounced poke would have done, so that one is
  // dropped.
  debounce_.reset();
  if (callbacks_.poke) callbacks_.poke();
}

// The payload is not read; only the name decides the action.
void QuivelHintSocket::handleEvent(const std::string& name, const std::optional<json::Value>&) {
  logger_.debug("hint event " + name + " for quivel " + quivelId_);
  switch (classifyHintEvent(name)) {
    case HintEventAction::quivelUpdated:
      if (callbacks_.onQuivelUpdated) callbacks_.onQuivelUpdated();
      return;
    case HintEventAction::quivelDeleted:
      if (callbacks_.onQuivelDeleted) callbacks_.onQuivelDeleted();
      return;
    case HintEventAction::debouncedPoke:
      schedulePoke();
      return;
    case HintEventAction::ignore:
      return;
  }
}

void QuivelHintSocket::handleError() {
  logger_.debug("hint socket error for quivel " + quivelId_ + "; requesting token refresh + reconnect");
  if (callbacks_.onAuthError) callbacks_.onAuthError();
}

void QuivelHintSocket::schedulePoke() {
  // The timer is ours: destroying the hint socket cancels it, so the action never outlives `this`.
  debounce_ = clock_->startTimer(kDebounceInterval, [this] {
    if (callbacks_.poke) callbacks_.poke();
  });
}

// Called by the table before disconnecting, so no poke reaches a quivel whose socket is stopped.
void QuivelHintSocket::cancelPendingPoke() { debounce_.reset(); }

}  // namespace orvane::app
