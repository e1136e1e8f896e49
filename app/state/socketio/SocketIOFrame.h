#pragma once

// Reads one text frame of an Engine.IO 4 / Socket.IO 5 connection, as the hint client acts on
// it. Only the default namespace "/" is ours; packets of other namespaces, acknowledgements,
// binary packets and anything malformed come back as `ignored`, never as an error.
//
// The server's ping timing is clamped to kPingIntervalBounds / kPingTimeoutBounds, so their sum
// never overflows a clock and never switches the liveness check off.
//
// Pure functions; no state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/JSON.h"

namespace orvane::app::socketio {

struct Frame {
  enum class Kind {
    open,          // "0{...}": the server's handshake, with its ping timing
    close,         // "1": the server closes the transport
    ping,          // "2": answered with "3" and the same payload
    noop,          // "6"
    connect,       // "40" or "40{...}": joined "/"
    connectError,  // "44...": the server refused the join
    disconnect,    // "41": the server left "/"
    event,         // "42[name, ...]" or "42<ack id>[name, ...]"
    ignored,
  };

  Kind kind = Kind::ignored;
  std::chrono::milliseconds pingInterval{0};  // open
  std::chrono::milliseconds pingTimeout{0};   // open
  std::int64_t maxPayload = 0;                // open: the server's "maxPayload", 0 when absent or not positive
  std::string pingPayload;                    // ping
  std::string eventName;                      // event
  std::optional<json::Value> firstItem;       // event: the first data item, if any
};

struct MillisecondBounds {
  std::chrono::milliseconds low;
  std::chrono::milliseconds high;
};
inline constexpr MillisecondBounds kPingIntervalBounds{std::chrono::seconds(1), std::chrono::minutes(10)};
inline constexpr MillisecondBounds kPingTimeoutBounds{std::chrono::milliseconds(500), std::chrono::minutes(10)};

Frame parseFrame(std::string_view text);

// What the client sends.
inline constexpr std::string_view kJoinFrame = "40";
inline constexpr std::string_view kLeaveFrame = "41";

}  // namespace orvane::app::socketio
