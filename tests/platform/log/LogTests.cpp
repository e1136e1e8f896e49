/*
 * Checks that ScopedCapture routes Logger output into an in-memory sink for its scope, recording
 * subsystem, category and level for each entry in order. Once the scope ends, the previous sink
 * must be current again. Also checks that the system sink takes an entry without throwing.
 */
#include "platform/log/Log.h"

#include <gtest/gtest.h>

namespace orvane::log {
namespace {

TEST(Log, CaptureRecordsSubsystemCategoryAndLevelThenRestoresTheSink) {
  // Compared after the capture's scope ends, to show the earlier sink is restored.
  const auto before = currentSink();
  {
    ScopedCapture capture;
    Logger("app.orvane.desktop", "api").notice("GET https://h/api/quivels -> 200 [12 bytes]");
    Logger("app.orvane.desktop.fileprovider", "hydration").error("orvane fileprovider: failed");
    const auto entries = capture.sink().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "app.orvane.desktop");
    EXPECT_EQ(entries[0].category, "api");
    EXPECT_EQ(entries[0].level, Level::notice);
    EXPECT_EQ(entries[1].category, "hydration");
    EXPECT_EQ(entries[1].level, Level::error);
  }
  EXPECT_EQ(currentSink(), before);
}

TEST(Log, SystemSinkAcceptsEntries) {
  // Journal or stderr, whichever this machine has; it must not throw either way.
  auto sink = makeSystemSink();
  ASSERT_NE(sink, nullptr);
  EXPECT_NO_THROW(sink->write(Entry{"app.orvane.desktop", "test", Level::debug, "orvane test: system sink"}));
}

}  // namespace
}  // namespace orvane::log
