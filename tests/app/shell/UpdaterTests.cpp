/*
 * Drives UpdaterController against a FakeService feed, using a manual clock and a recorder of
 * update windows, and tests the version comparison on its own. Each test scripts one feed answer
 * per expected request, which are served in the order scripted. Scheduled checks report newer
 * versions only through onUpdateAvailabilityChange, while a check the user asks for only writes a
 * line to the windows recorder.
 */
#include "app/shell/UpdaterController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"
#include "testing/desktop/FakeUpdateWindows.h"
#include "testing/fakeservice/FakeService.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using test::spinUntil;

constexpr const char* feedPath = "/updates/feed.json";

// Every answer is labelled JSON, even the HTML and error bodies, so the tests exercise parsing
// rather than content-type checks.
testing::ScriptedResponse feedAnswer(std::string body, int status = 200) {
  return {status, std::move(body), {{"Content-Type", "application/json"}}};
}

class UpdaterTest : public ::testing::Test {
 protected:
  // Builds the Qt application that the event loop driven by spinUntil needs.
  UpdaterTest() { test::qtApplication(); }
  std::string feedURL() const { return service.origin() + feedPath; }

  testing::FakeService service;
  std::shared_ptr<test::ManualAppClock> clock = std::make_shared<test::ManualAppClock>();
  std::shared_ptr<test::FakeUpdateWindows> windows = std::make_shared<test::FakeUpdateWindows>();
};

// Day 0 fires the start check (0.1.0 is older than 0.9.3), day 1 gets a 404 and day 2 gets 0.10.0.
// Only the last is reported, so failures and older versions report nothing.
TEST_F(UpdaterTest, ScheduledChecksAtStartAndDailyPassOnlyNewerVersions) {
  service.script("GET", feedPath, feedAnswer(R"({"version":"0.1.0","url":"https://orvane.test/dl"})"));
  service.script("GET", feedPath, feedAnswer("not found", 404));
  service.script("GET", feedPath, feedAnswer(R"({"version":"0.10.0","url":"https://orvane.test/dl"})"));
  UpdaterController updater(feedURL(), "0.9.3", clock, windows);
  std::vector<std::optional<std::string>> reported;
  updater.onUpdateAvailabilityChange = [&](std::optional<std::string> v) { reported.push_back(v); };

  for (int day = 0; day < 3; ++day) {
    SCOPED_TRACE(day);
    // Advancing by zero fires the check scheduled at construction. isChecking is already true
    // before the feed's answer arrives.
    clock->advance(day == 0 ? 0h : UpdaterController::checkInterval);
    ASSERT_TRUE(updater.isChecking());
    ASSERT_TRUE(spinUntil([&] { return !updater.isChecking(); }));
    EXPECT_EQ(service.requests("GET", feedPath).size(), static_cast<std::size_t>(day + 1));
  }
  // 0.10.0 counts as newer than 0.9.3 because the parts compare as numbers (10 > 9), not as text.
  EXPECT_EQ(reported, (std::vector<std::optional<std::string>>{"0.10.0"}));
  EXPECT_TRUE(windows->shown.empty()) << "scheduled checks show no window";
  // After the last check the next timer is again one interval away.
  EXPECT_EQ(clock->nextDelay(), UpdaterController::checkInterval);
}

TEST_F(UpdaterTest, WithoutAFeedNothingIsScheduledAndTheUsersCheckSaysSo) {
  // With an empty feed URL no timer is set, and the user's check fails at once without any
  // request, so no spinning is needed.
  UpdaterController updater("", "0.1.0", clock, windows);
  EXPECT_EQ(clock->pendingTimers(), 0u);
  updater.checkForUpdates();
  EXPECT_EQ(windows->shown, (std::vector<std::string>{"failed This copy of Orvane has no update feed."}));
}

TEST_F(UpdaterTest, TheUsersCheckShowsItsOwnWindow) {
  struct Case {
    const char* name;
    testing::ScriptedResponse answer;
    std::string window;
  };
  // A window line is its kind followed by its detail. "0.1" equals the current "0.1.0" because
  // missing parts count as zero, and the up-to-date window shows the current version. Every
  // malformed answer gives the same message.
  const Case cases[] = {
      {"newer", feedAnswer(R"({"version":"1.0","url":"https://orvane.test/dl/1.0"})"),
       "available 1.0 https://orvane.test/dl/1.0"},
      {"same", feedAnswer(R"({"version":"0.1","url":"https://orvane.test/dl"})"), "up to date 0.1.0"},
      {"older", feedAnswer(R"({"version":"0.0.9","url":"https://orvane.test/dl"})"), "up to date 0.1.0"},
      {"version not a string", feedAnswer(R"({"version":1,"url":"https://orvane.test/dl"})"),
       "failed The update feed's answer could not be read."},
      {"no url", feedAnswer(R"({"version":"2.0"})"), "failed The update feed's answer could not be read."},
      {"not JSON", feedAnswer("<html>"), "failed The update feed's answer could not be read."},
  };
  UpdaterController updater(feedURL(), "0.1.0", clock, windows);
  std::vector<std::optional<std::string>> reported;
  updater.onUpdateAvailabilityChange = [&](std::optional<std::string> v) { reported.push_back(v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows->shown.clear();
    service.script("GET", feedPath, c.answer);
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return !windows->shown.empty(); }));
    EXPECT_EQ(windows->shown, (std::vector<std::string>{c.window}));
  }
  // Even the newer-version case leaves the availability callback untouched.
  EXPECT_TRUE(reported.empty()) << "the user's check goes to its window only";

  windows->shown.clear();
  service.script("GET", feedPath, feedAnswer("", 503));
  updater.checkForUpdates();
  ASSERT_TRUE(spinUntil([&] { return !windows->shown.empty(); }));
  // An HTTP failure's wording is not fixed here; only the "failed " prefix is checked.
  EXPECT_TRUE(windows->shown[0].starts_with("failed ")) << windows->shown[0];
}

TEST(UpdateVersionOrder, DottedNumbers) {
  struct Case {
    std::string candidate;
    std::string current;
    bool newer;
  };
  // Parts compare as numbers, so "01.2" beats "1.1", and trailing zeros change nothing. A prefix,
  // a suffix, an empty part, a trailing dot or an empty string makes the candidate not newer, as
  // does an unreadable current version.
  const Case cases[] = {
      {"0.1.1", "0.1.0", true},   {"0.10", "0.9", true},      {"1.0", "0.99.99", true},
      {"1.0.0.1", "1.0", true},   {"1.0", "1.0.0", false},    {"1.0.0", "1.0", false},
      {"0.9", "0.10", false},     {"01.2", "1.1", true},      {"1.2", "1.2", false},
      {"v1.2", "1.0", false},     {"1..2", "1.0", false},     {"", "1.0", false},
      {"1.2-beta", "1.0", false}, {"2.0", "garbage", false},  {"1.0.", "0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate + " vs " + c.current);
    EXPECT_EQ(desktop::isNewerVersion(c.candidate, c.current), c.newer);
  }
}

}  // namespace
}  // namespace orvane::app
