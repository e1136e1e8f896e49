// The home screen in the orvane program itself: `orvane --sign-in` runs offscreen against the
// loopback service with the demo account, signs in through the test's browser (over
// scripts/headless-browser, as the bootstrap's run without a display does) and starts the real file
// provider, which mounts the demo quivel. A second `orvane` asks the first to show its panel, which
// opens on home and fetches the synced quivel's recent Transfers. The test sees only what the
// programs expose: the mount, the service's records and the application's exit. Run by
// run-with-secret-service.sh, which gives the programs a keyring of their own; elsewhere, or
// without FUSE, the test skips.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/state/AppState.h"
#include "kit/client/KitInfo.h"
#include "kit/client/LoopbackService.h"
#include "platform/defaults/UserDefaults.h"
#include "testing/ChildProgram.h"
#include "testing/StartedProcesses.h"
#include "testing/fakeservice/DemoAccount.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

std::string homeProgramFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> homeProgramListing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename());
  return names;
}

class HomeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVANE_TEST_SECRET_SERVICE")) GTEST_SKIP() << "no Secret Service (run-with-secret-service.sh)";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";
    for (const char* tool : {"curl", "timeout"}) {
      if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
        GTEST_SKIP() << tool << " is not installed (the test's browser runs it)";
    }
    // As `orvane-fakeservice --demo` serves it, with two Transfers sent before.
    testing::serveDemo(service);
    service.addPastTransfers("demo-quivel", 2);

    using Setting = testing::ScopedEnvironment::Setting;
    environment = std::make_unique<testing::ScopedEnvironment>(std::initializer_list<Setting>{
        {"ORVANE_HOME", home.path().string()},
        {"HOME", home.path().string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"BROWSER", ORVANE_TEST_BROWSER},
        {"ORVANE_BIN", fs::path(ORVANE_PROGRAM).parent_path().string()},
        {loopbackServiceVariable, service.origin()},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
    });
    // Read and accepted before, as on a display the panel's gate would ask.
    defaults::UserDefaults::standard().set(app::AppState::acceptedTermsVersionKey,
                                           json::Value(std::string(app::AppState::currentTermsVersion)));
  }

  void TearDown() override {
    if (app) app->stop(SIGTERM);
    if (!testing::stopProcessesStartedWith(home.path(), mounts)) ADD_FAILURE() << "processes did not stop on SIGTERM";
    if (HasFailure()) std::cerr << "orvane and its file provider wrote:\n" << homeProgramFile(appLog) << "\n";
  }

  bool demoMountedWithItsFiles() {
    return testing::eventually([&] {
      return testing::isMountPoint(mounts / "Demo") && homeProgramListing(mounts / "Demo").count("Notes") == 1 &&
             homeProgramListing(mounts / "Demo" / "Notes").count("Welcome.txt") == 1;
    }, std::chrono::seconds(60));
  }

  // Requests for the quivel's Transfer history, as the home screen's list asks.
  std::size_t historyFetches() const {
    std::size_t count = 0;
    for (const auto& request : service.requests("GET", "transfers"))
      count += request.header("x-quivel-id") == std::optional<std::string>("demo-quivel") ? 1 : 0;
    return count;
  }

  testing::ScratchDirectory home;
  const fs::path mounts = home.path() / "Orvane";
  const fs::path appLog = home.path() / "orvane.log";
  const fs::path browserStatus = home.path() / "browser-status";
  testing::FakeService service;
  std::unique_ptr<testing::ScopedEnvironment> environment;
  std::unique_ptr<testing::ChildProgram> app;
};

TEST_F(HomeProgramTest, SignedInThePanelOpensOnHomeAndFetchesTheSyncedQuivelsTransfers) {
  app = std::make_unique<testing::ChildProgram>(std::vector<std::string>{ORVANE_PROGRAM, "--sign-in"}, appLog);
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(browserStatus); })) << "the browser did not finish";
  ASSERT_EQ(homeProgramFile(browserStatus), "0\n");

  // Signed in, the application chose the demo quivel and its file provider serves it.
  ASSERT_TRUE(demoMountedWithItsFiles());
  EXPECT_EQ(homeProgramFile(mounts / "Demo" / "Notes" / "Welcome.txt"), "Welcome to Orvane.\n");

  // A second start hands a reopen to the first and leaves; the first shows its panel on home.
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    service.clearRequests();
    testing::ChildProgram reopen({ORVANE_PROGRAM}, appLog);
    EXPECT_EQ(reopen.wait(), 0);
    EXPECT_TRUE(testing::eventually([&] { return historyFetches() >= 1; })) << "the home screen's list was not fetched";
  }
  EXPECT_EQ(testing::programsStartedWith(home.path(), ORVANE_PROGRAM), std::vector<pid_t>{app->pid()})
      << "one orvane, still running";
}

}  // namespace
}  // namespace orvane::test
