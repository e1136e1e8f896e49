#include "app/shell/RecoveryNotifier.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFuture>

#include <stdlib.h>

#include <filesystem>

#include "testing/QtEventLoop.h"
#include "testing/desktop/FakeNotificationServer.h"
#include "testing/desktop/PrivateBus.h"
#include "tests/app/shell/panel/PanelTestApp.h"

namespace orvane::app {
namespace {

using test::spinUntil;

class RecoveryNotifierTest : public ::testing::Test {
 protected:
  RecoveryNotifierTest() { test::panelTestApp<QApplication>(); }

  void wait(QFuture<void> future) {
    ASSERT_TRUE(spinUntil([&] { return future.isFinished(); }));
  }

  test::PrivateBus bus;
  QDBusConnection appConnection = bus.connect();
  std::shared_ptr<desktop::NotificationCenter> center = desktop::NotificationCenter::onBus(appConnection);
};

// What the file provider put in the recovery folder is told once: nothing without a notification
// server (the notices wait), each notice once when one is there, even to two asks at once, and a
// new notice as soon as the host's signal arrives.
TEST_F(RecoveryNotifierTest, KeptFilesAreToldOnceAndWaitForANotificationServer) {
  char scratch[] = "/tmp/orvane-recovery-XXXXXX";
  ASSERT_NE(::mkdtemp(scratch), nullptr);
  const std::filesystem::path home = scratch;
  fileprovider::host::HostPlaces places;
  places.fileProviderFolder = home / "container/FileProvider";
  places.home = home;
  const fileprovider::host::RecoveryNotices notices(places);
  const auto recovery = home / "Orvane Recovery";
  std::filesystem::create_directories(recovery / "Acme 2026-12-14/Design");
  std::filesystem::create_directories(recovery / "Beta 2026-12-14");
  notices.post(recovery / "Acme 2026-12-14/Design/report.txt");
  notices.post(recovery / "Beta 2026-12-14");
  RecoveryNotifier notifier(notices, center);

  wait(notifier.notifyPending());
  EXPECT_EQ(notices.pending().size(), 2u) << "told without a server";

  test::FakeNotificationServer server(bus.connect());
  // The centre learns of the server from the bus in the background.
  ASSERT_TRUE(spinUntil([&] { return center->isAvailable(); }));
  // Two asks at once (the start and a host's signal) still tell each notice once.
  const auto first = notifier.notifyPending();
  wait(notifier.notifyPending());
  wait(first);
  ASSERT_EQ(server.shown.size(), 2u);
  EXPECT_EQ(server.shown[0].summary, "\"report.txt\" could not be uploaded");
  EXPECT_EQ(server.shown[0].body, "Your version is kept in " + (recovery / "Acme 2026-12-14/Design").string() + ".");
  EXPECT_EQ(server.shown[1].summary, "Files kept in Orvane Recovery");
  EXPECT_EQ(server.shown[1].body,
            "Files that were not uploaded yet are in " + (recovery / "Beta 2026-12-14").string() + ".");
  EXPECT_TRUE(notices.pending().empty());
  wait(notifier.notifyPending());
  EXPECT_EQ(server.shown.size(), 2u) << "told twice";

  notifier.watch(home / "container");
  notices.post(recovery / "Acme 2026-12-14/Design/plan.txt");
  ASSERT_TRUE(spinUntil([&] { return server.shown.size() == 3; })) << "the host's signal was not heard";
  EXPECT_EQ(server.shown[2].summary, "\"plan.txt\" could not be uploaded");
  ASSERT_TRUE(spinUntil([&] { return notices.pending().empty(); }));
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace orvane::app
