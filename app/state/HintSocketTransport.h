#pragma once

// The connection of one quivel's real-time hint channel, as its hint socket sees it: three
// callbacks the owner sets after construction and reads when an event arrives, and connect() /
// disconnect(). The transport interprets nothing.
//
// Main thread only; callbacks run there. connect() may be called any number of times, each call
// replacing the previous connection; disconnect() without a connection does nothing and leaves
// the callbacks installed.

#include <functional>
#include <optional>
#include <string>

#include "platform/json/JSON.h"

namespace orvane::app {

class HintSocketTransport {
 public:
  virtual ~HintSocketTransport() = default;

  std::function<void()> onConnect;
  // The event's name and its first data item, or none.
  std::function<void(const std::string& name, const std::optional<json::Value>& payload)> onEvent;
  std::function<void()> onError;

  virtual void connect() = 0;
  virtual void disconnect() = 0;
};

}  // namespace orvane::app
