#pragma once

// Reads one text frame of an Engine.IO 4 / Socket.IO 5 connection, as the hint client acts on
// it. Only the default namespace "/" is ours; packets of other namespaces, acknowledgements,
// binary packets and anything malformed come back as `ignored`, never as an error.
//
// Pure functions; no state.

#include <chrono>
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
  std::string pingPayload;                    // ping
  std::string eventName;                      // event
  std::optional<json::Value> firstItem;       // event: the first data item, if any
};

Frame parseFrame(std::string_view text);

// What the client sends.
inline constexpr std::string_view kJoinFrame = "40";
inline constexpr std::string_view kLeaveFrame = "41";

}  // namespace orvane::app::socketio
