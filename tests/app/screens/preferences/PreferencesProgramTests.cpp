// The quivel rows against the real thing: the application as the orvane program builds it (its
// delegate, offscreen, with the keyring, the tray item, the panel and its screens) over the loopback
// service with the demo account, and the real file provider program, which the application starts
// and which mounts each synced quivel with FUSE. Turning the demo quivel off from the preferences
// screen's model unmounts its folder; on again mounts it with its files. Run by
// run-with-secret-service.sh, which gives the programs a keyring of their own; elsewhere, or without
// FUSE, the test skips.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QThreadPool>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QQuickItem>

#include "app/screens/preferences/PreferencesViewModel.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/StatusItemController.h"
#include "app/shell/panel/PanelWindow.h"
#include "app/state/AppState.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "testing/ChildProgram.h"
#include "testing/fakeservice/FakeService.h"
#include "testing/StartedProcesses.h"
#include "tests/app/screens/SignedInApp.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
namespace host = fileprovider::host;

class PreferencesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVANE_TEST_SECRET_SERVICE")) GTEST_SKIP() << "no Secret Service (run-with-secret-service.sh)";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";
    panelTestApp<QApplication>();  // the tray item needs widgets
    addDemoQuivel(service);

    running.emplace(home.path(), service);
  }

  void TearDown() override {
    running.reset();
  }

  bool mountedWithItsFiles() {
    return spinUntil([&] {
      return testing::isMountPoint(running->mounts / "Demo") && namesIn(running->mounts / "Demo").count("Notes") == 1 &&
             namesIn(running->mounts / "Demo" / "Notes").count("Welcome.txt") == 1;
    }, 60'000);
  }

  testing::ScratchDirectory home;
  testing::FakeService service;
  std::optional<SignedInApp> running;
};

TEST_F(PreferencesProgramTest, TheDemoQuivelOffUnmountsAndOnMountsWithItsFiles) {
  ASSERT_TRUE(mountedWithItsFiles()) << "the demo quivel is synced after the launch";

  // The preferences screen in the application's own panel.
  app::StatusItemController& item = *running->delegate->statusItemController();
  app::panel::PanelModel* model = &item.panelModel();
  model->setScreen(app::panel::PanelScreen::preferences);
  app::panel::PreferencesViewModel* found = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    found = item.panelController().window().rootObject()->findChild<app::panel::PreferencesViewModel*>(
        "preferencesViewModel");
    return found != nullptr;
  }));
  app::panel::PreferencesViewModel& prefs = *found;
  EXPECT_EQ(prefs.accountLineText(), "demo@example.com");
  ASSERT_TRUE(spinUntil([&] { return prefs.quivelRows()->rowCount() == 1; }));
  prefs.tapQuivel("demo-quivel");
  ASSERT_TRUE(prefs.showsUnsyncCard()) << "a synced quivel asks first";
  prefs.confirmUnsync();
  ASSERT_TRUE(spinUntil([&] { return model->pendingQuivelToggleIds().isEmpty(); }, 60'000));
  EXPECT_TRUE(spinUntil([&] { return !testing::isMountPoint(running->mounts / "Demo"); }, 60'000)) << "unmounted";
  EXPECT_FALSE(prefs.quivelRows()->rows()[0].quivel.synced);

  prefs.tapQuivel("demo-quivel");
  EXPECT_FALSE(prefs.showsUnsyncCard());
  ASSERT_TRUE(spinUntil([&] { return model->pendingQuivelToggleIds().isEmpty(); }, 60'000));
  EXPECT_TRUE(mountedWithItsFiles()) << "mounted again, listing its files";
  EXPECT_TRUE(prefs.quivelRows()->rows()[0].quivel.synced);
}

}  // namespace
}  // namespace orvane::test
