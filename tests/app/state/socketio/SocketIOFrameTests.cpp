/*
 * Table-driven checks of parseFrame, which reads one text frame into a Frame whose kind says what
 * the client acts on. Anything it cannot use becomes Kind::ignored rather than an error. The first
 * test pairs each frame text with its expected kind and, for events, the event name and the first
 * argument after it. The second test checks that an open frame's ping interval and timeout are
 * clamped into kPingIntervalBounds and kPingTimeoutBounds, and that an unusable maxPayload becomes
 * 0.
 */
#include "app/state/socketio/SocketIOFrame.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::app::socketio {
namespace {

using Kind = Frame::Kind;

TEST(SocketIOFrame, ReadsWhatTheClientActsOnAndIgnoresTheRest) {
  struct Case {
    const char* text;
    Kind kind;
    const char* eventName = "";
    // A null firstItem means the parsed frame must carry no item at all, because has_value() is
    // compared with it.
    const char* firstItem = nullptr;  // JSON text, or no item
  };
  // Only the default namespace, written as nothing or as "/,", is accepted, so "/admin," frames
  // are ignored. Digits between the packet type and the array, as the 17 in "4217", are skipped.
  // Types 3, 5 and 6, a bare "4" and unknown digits are ignored.
  const Case cases[] = {
      {R"(0{"sid":"a","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})", Kind::open},
      {R"(0{"sid":"a","pingInterval":25000})", Kind::ignored},  // no timeout: not a handshake we can keep
      {R"(0{"pingInterval":"25000","pingTimeout":20000})", Kind::ignored},
      {"0[]", Kind::ignored},
      {"1", Kind::close},
      {"2", Kind::ping},
      {"3", Kind::ignored},
      {"6", Kind::noop},
      {"40", Kind::connect},
      {R"(40{"sid":"b"})", Kind::connect},
      {R"(40/,{"sid":"b"})", Kind::connect},
      {R"(40/admin,{"sid":"b"})", Kind::ignored},
      {"40[1]", Kind::ignored},
      {"41", Kind::disconnect},
      {"41/admin,", Kind::ignored},
      {R"(44{"message":"Not authorized"})", Kind::connectError},
      {R"(42["file.created"])", Kind::event, "file.created"},
      {R"(42["file.created",{"id":"f1"}])", Kind::event, "file.created", R"({"id":"f1"})"},
      {R"(42["file.created",1,2,3])", Kind::event, "file.created", "1"},
      {R"(4217["folder.moved",null])", Kind::event, "folder.moved", "null"},
      {R"(42/admin,["file.created"])", Kind::ignored},
      {R"(43["ack"])", Kind::ignored},
      {R"(451-["bin",{"_placeholder":true,"num":0}])", Kind::ignored},
      {R"(461-["bin"])", Kind::ignored},
      {"42", Kind::ignored},
      {"42[]", Kind::ignored},
      {"42[1]", Kind::ignored},
      {"42{}", Kind::ignored},
      {R"(42["unterminated")", Kind::ignored},
      {"4", Kind::ignored},
      {"", Kind::ignored},
      {"9", Kind::ignored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Frame f = parseFrame(c.text);
    EXPECT_EQ(f.kind, c.kind);
    // Name and item are only compared for events; other kinds set no expectations on them.
    if (c.kind == Kind::event) {
      EXPECT_EQ(f.eventName, c.eventName);
      // ASSERT stops the case here, so the dereference below never runs on an empty optional.
      ASSERT_EQ(f.firstItem.has_value(), c.firstItem != nullptr);
      if (c.firstItem) {
        // Both sides are compared as parsed JSON values, not as text.
        EXPECT_EQ(*f.firstItem, json::parse(c.firstItem));
      }
    }
  }
  // A separate open frame checks that timings already in range pass through unchanged as
  // milliseconds.
  const Frame open = parseFrame(R"(0{"sid":"a","pingInterval":25000,"pingTimeout":20000})");
  EXPECT_EQ(open.pingInterval, std::chrono::milliseconds(25000));
  EXPECT_EQ(open.pingTimeout, std::chrono::milliseconds(20000));
}

// None of these frames has a sid, yet each must parse as open, so the sid does not decide whether
// a handshake is accepted.
TEST(SocketIOFrame, ClampsTheServersPingTimingAndReadsItsMaxPayload) {
  using std::chrono::milliseconds;
  struct Case {
    const char* text;
    milliseconds interval;
    milliseconds timeout;
    std::int64_t maxPayload;
  };
  // In the fourth row, 9223372036854775 ms alone is above the high bound and a timeout of 1 ms is
  // raised to the low one. A maxPayload of 2^64-1 saturates to the int64 maximum, while -5 and a
  // string both give 0.
  const Case cases[] = {
      {R"(0{"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})", milliseconds(25000), milliseconds(20000),
       1000000},
      // 0 would switch the liveness check off
      {R"(0{"pingInterval":0,"pingTimeout":0})", kPingIntervalBounds.low, kPingTimeoutBounds.low, 0},
      // their sum, or either in nanoseconds, would overflow
      {R"(0{"pingInterval":9223372036854775807,"pingTimeout":18446744073709551615,"maxPayload":18446744073709551615})",
       kPingIntervalBounds.high, kPingTimeoutBounds.high, std::numeric_limits<std::int64_t>::max()},
      {R"(0{"pingInterval":9223372036854775,"pingTimeout":1,"maxPayload":-5})", kPingIntervalBounds.high,
       kPingTimeoutBounds.low, 0},
      {R"(0{"pingInterval":1000,"pingTimeout":500,"maxPayload":"big"})", milliseconds(1000), milliseconds(500), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Frame f = parseFrame(c.text);
    // ASSERT, because the timing fields are only meaningful on an open frame.
    ASSERT_EQ(f.kind, Kind::open);
    EXPECT_EQ(f.pingInterval, c.interval);
    EXPECT_EQ(f.pingTimeout, c.timeout);
    EXPECT_EQ(f.maxPayload, c.maxPayload);
  }
}

}  // namespace
}  // namespace orvane::app::socketio
