/*
 * Checks that the login item is registered at most once, and only when the executable sits
 * directly in the given bin folder. It also checks that a launch counts as coming from the login
 * item only when --login-item follows the program's name.
 */
#include "app/shell/LoginItemRegistration.h"

#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "testing/desktop/FakeLoginItem.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::app {
namespace {

// Registration runs twice per case, so the attempt flag must stop the second try, even after a
// failure. A path with a dot segment that resolves into the bin folder registers. A path in a
// subfolder or in a build tree does not register and leaves the flag unset. At most one log line
// is written.
TEST(LoginItemRegistration, OnceAndOnlyFromTheInstalledBinFolder) {
  struct Case {
    const char* name;
    bool attemptedBefore;
    std::string executable;
    bool failing;
    int registrations;
    bool attemptedAfter;
    std::string log;
  };
  const Case cases[] = {
      {"first installed launch", false, "/usr/local/bin/orvane", false, 1, true,
       "orvane launch: login item auto-registered (status 1)"},
      {"installed, through a dot segment", false, "/usr/local/bin/../bin/orvane", false, 1, true,
       "orvane launch: login item auto-registered (status 1)"},
      {"failure is not retried", false, "/usr/local/bin/orvane", true, 1, true,
       "orvane launch: login item auto-registration failed: disk full"},
      {"already attempted", true, "/usr/local/bin/orvane", false, 0, true, ""},
      {"build tree", false, "/home/ada/orvane/build/app/orvane", false, 0, false, ""},
      {"below the bin folder", false, "/usr/local/bin/old/orvane", false, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory dir;
    defaults::UserDefaults standard(dir.path() / "defaults.json");
    if (c.attemptedBefore) standard.set(loginItemAttemptKey, true);
    test::FakeLoginItem item;
    item.failRegistration = c.failing;
    log::ScopedCapture capture;

    registerLoginItemIfNeeded(standard, c.executable, "/usr/local/bin", item);
    registerLoginItemIfNeeded(standard, c.executable, "/usr/local/bin", item);

    EXPECT_EQ(item.registrations, c.registrations);
    EXPECT_EQ(standard.boolean(loginItemAttemptKey).value.value_or(false), c.attemptedAfter);
    const auto lines = capture.sink().messages();
    EXPECT_EQ(lines.empty() ? "" : lines.front(), c.log);
    EXPECT_LE(lines.size(), 1u);
  }
}

TEST(LoginItemRegistration, LaunchedAsLoginItemOnlyByItsArgument) {
  EXPECT_TRUE(isLaunchedAsLoginItem({"orvane", "--login-item"}));
  EXPECT_FALSE(isLaunchedAsLoginItem({"orvane"}));
  EXPECT_FALSE(isLaunchedAsLoginItem({"--login-item"})) << "the program's own name is no argument";
  // An argument that only contains the flag, as in a forwarded URL, does not count.
  EXPECT_FALSE(isLaunchedAsLoginItem({"orvane", "orvane-desktop://auth/callback?x=--login-item"}));
}

}  // namespace
}  // namespace orvane::app
