// Sync now while the first listing runs, against the real thing: the application as the orvane
// program builds it (its delegate, offscreen, with the keyring, the tray item and the panel) over the
// loopback service, and the real file provider program, which the application starts and which
// mounts the synced quivel with FUSE. The service holds the listing until the test lets it go. Run
// by run-with-secret-service.sh, which gives the programs a keyring of their own; elsewhere, or
// without FUSE, the test skips.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/shell/AppDelegate.h"
#include "app/shell/StatusItemController.h"
#include "app/shell/panel/PanelModel.h"
#include "testing/ChildProgram.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/app/screens/SignedInApp.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

class SyncNowProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVANE_TEST_SECRET_SERVICE")) GTEST_SKIP() << "no Secret Service (run-with-secret-service.sh)";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";
    panelTestApp<QApplication>();  // the tray item needs widgets
    addDemoQuivel(service);
  }

  void TearDown() override {
    if (listing) listing->open();  // the application's workers end before it goes
    running.reset();
  }

  testing::ScratchDirectory home;
  testing::FakeService service;
  std::shared_ptr<testing::RequestGate> listing;
  std::optional<SignedInApp> running;
};

TEST_F(SyncNowProgramTest, SyncNowDuringTheFirstListingMountsTheQuivelOnceWithItsFiles) {
  listing = service.gate("GET", "workspaces");
  running.emplace(home.path(), service);  // restores the session and lists the demo quivel
  ASSERT_TRUE(spinUntil([&] { return listing->held() == 1; }, 60'000));
  const fs::path folder = running->mounts / "Demo";

  const auto lists = service.requests("GET", "quivels").size();
  running->delegate->statusItemController()->panelModel().syncNow();
  ASSERT_TRUE(spinUntil([&] { return service.requests("GET", "quivels").size() > lists; }));
  // Time enough for a listing thrown away to let its activation mount the folder empty.
  EXPECT_FALSE(spinUntil([&] { return testing::isMountPoint(folder); }, 3000)) << "mounted while listing";

  listing->open();
  EXPECT_TRUE(spinUntil([&] {
    return testing::isMountPoint(folder) && namesIn(folder) == std::set<std::string>{"Notes"} &&
           namesIn(folder / "Notes") == std::set<std::string>{"Welcome.txt"};
  }, 60'000)) << "mounted with its files";
  // Each listing begins with the feed's cursor.
  EXPECT_EQ(service.requests("GET", "sync/cursor").size(), 1u) << "Sync now did not start the listing over";
}

}  // namespace
}  // namespace orvane::test
