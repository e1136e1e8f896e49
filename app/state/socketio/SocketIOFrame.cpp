/*
 * Turns one text message into a Frame by its first character, the Engine.IO type, and for "4" by
 * the Socket.IO packet inside it. parseOpen keeps the handshake only when both ping values are
 * present, clamping them. parsePacket strips an optional namespace, keeps only "/", and reads
 * connect, disconnect, connect error and event. Decoding errors never leave this file; malformed
 * input comes back ignored.
 */
#include "app/state/socketio/SocketIOFrame.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <cstdint>

namespace orvane::app::socketio {
namespace {

using Kind = Frame::Kind;

Frame ofKind(Kind kind) {
  Frame f;
  f.kind = kind;
  return f;
}

// A DecodingError becomes none, so bad JSON gives an ignored frame instead of an exception in the
// client.
std::optional<json::Value> parseJSON(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

// A non-negative integer of milliseconds, clamped: a server's 0 or 2^63 is no window to keep.
std::optional<std::chrono::milliseconds> clampedMillis(const json::Value& object, const char* key,
                                                       MillisecondBounds bounds) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values are read apart so one above INT64_MAX is held at the high bound and cannot
  // wrap negative. For example, 5000 gives 5000 ms, and a pingTimeout of 100 becomes 500 ms.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value >= static_cast<std::uint64_t>(bounds.high.count())) return bounds.high;
    return std::max(std::chrono::milliseconds(static_cast<std::int64_t>(value)), bounds.low);
  }
  const auto value = it->get<std::int64_t>();
  // A negative value is rejected, not clamped, so parseOpen ignores the whole open packet.
  if (value < 0) return std::nullopt;
  return std::clamp(std::chrono::milliseconds(value), bounds.low, bounds.high);
}

// Like clampedMillis without bounds: absent, non-integer or negative gives 0, and anything above
// INT64_MAX is held there.
std::int64_t positiveSize(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
  }
  return std::max<std::int64_t>(it->get<std::int64_t>(), 0);
}

Frame parseOpen(std::string_view body) {
  const auto value = parseJSON(body);
  if (!value || !value->is_object()) return ofKind(Kind::ignored);
  const auto interval = clampedMillis(*value, "pingInterval", kPingIntervalBounds);
  const auto timeout = clampedMillis(*value, "pingTimeout", kPingTimeoutBounds);
  if (!interval || !timeout) return ofKind(Kind::ignored);
  Frame f = ofKind(Kind::open);
  f.pingInterval = *interval;
  f.pingTimeout = *timeout;
  f.maxPayload = positiveSize(*value, "maxPayload");
  return f;
}

// The Socket.IO packet inside an Engine.IO message: type, [namespace ","], [ack id], [JSON].
Frame parsePacket(std::string_view packet) {
  if (packet.empty()) return ofKind(Kind::ignored);
  const char type = packet.front();
  std::string_view rest = packet.substr(1);
  // For example, "/admin,[...]" gives nsp "/admin" and is ignored, while "/,[...]" leaves rest
  // "[...]". A "/" with no comma leaves rest empty.
  if (!rest.empty() && rest.front() == '/') {
    const auto comma = rest.find(',');
    const auto nsp = rest.substr(0, comma);
    if (nsp != "/") return ofKind(Kind::ignored);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  switch (type) {
    case '0': {
      if (rest.empty()) return ofKind(Kind::connect);
      const auto data = parseJSON(rest);
      return data && data->is_object() ? ofKind(Kind::connect) : ofKind(Kind::ignored);
    }
    case '1':
      return rest.empty() ? ofKind(Kind::disconnect) : ofKind(Kind::ignored);
    case '4':
      return rest.empty() || parseJSON(rest) ? ofKind(Kind::connectError) : ofKind(Kind::ignored);
    case '2': {
      // Leading digits are an ack id and are skipped. For example, rest "12["msg",{"a":1}]" gives
      // eventName "msg" and firstItem {"a":1}, and any items after it are dropped.
      std::size_t digits = 0;
      while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
      const auto data = parseJSON(rest.substr(digits));
      if (!data || !data->is_array() || data->empty() || !(*data)[0].is_string()) return ofKind(Kind::ignored);
      Frame f = ofKind(Kind::event);
      f.eventName = (*data)[0].get<std::string>();
      if (data->size() > 1) f.firstItem = (*data)[1];
      return f;
    }
    default:  // acks and binary packets are not ours
      return ofKind(Kind::ignored);
  }
}

}  // namespace

Frame parseFrame(std::string_view text) {
  if (text.empty()) return ofKind(Kind::ignored);
  const std::string_view body = text.substr(1);
  switch (text.front()) {
    case '0':
      return parseOpen(body);
    case '1':
      return body.empty() ? ofKind(Kind::close) : ofKind(Kind::ignored);
    case '2': {
      Frame f = ofKind(Kind::ping);
      // Kept verbatim so the "3" answer can echo it.
      f.pingPayload = std::string(body);
      return f;
    }
    case '4':
      return parsePacket(body);
    case '6':
      return ofKind(Kind::noop);
    default:
      return ofKind(Kind::ignored);
  }
}

}  // namespace orvane::app::socketio
