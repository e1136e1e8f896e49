// A Transfer from the file manager to the link, against the real thing: the application as the
// orvane program builds it (its delegate, offscreen, with the keyring, the tray item, the panel and
// its screens) over the loopback service with the demo account, and the real file provider program,
// which the application starts and which mounts the demo quivel with FUSE. "Send as Transfer" on a
// folder of the mounted quivel runs the file manager's command; the panel shows the staged
// Transfer, Create Transfer sends it, the done screen shows the link, which is on the clipboard, and
// the service hands out the folder's files at their paths. Run by run-with-secret-service.sh, which
// gives the programs a keyring of their own; elsewhere, or without FUSE, the test skips.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QQuickItem>
#include <QTest>
#include <QThreadPool>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/shell/AppDelegate.h"
#include "app/shell/StatusItemController.h"
#include "app/shell/panel/PanelWindow.h"
#include "app/state/AppState.h"
#include "testing/ChildProgram.h"
#include "testing/fakeservice/DemoAccount.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/app/screens/SignedInApp.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
namespace host = fileprovider::host;

class TransferProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVANE_TEST_SECRET_SERVICE")) GTEST_SKIP() << "no Secret Service (run-with-secret-service.sh)";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";
    panelTestApp<QApplication>();  // the tray item needs widgets
    testing::addDemoAccount(service);
    // The demo folder "Plans" gets a subfolder, so that paths below the folder show.
    service.addFolder("demo-quivel", "demo-workspace", "demo-folder", "demo-week", "Week 1");
    const std::string day = "Pack the tent.\n";
    service.addFile("demo-quivel", "demo-workspace", "demo-week", "demo-day", "Day 1.txt",
                    {.extension = "txt", .mime = "text/plain", .size = double(day.size())});
    service.setVersionBytes("demo-day", "", day);

    running.emplace(home.path(), service);
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "the command wrote:\n" << contents(commandOutput) << "\n";
    running.reset();
  }

  static std::string contents(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The panel's item of that name, once the panel shows it.
  QQuickItem* shown(const char* name) {
    QQuickItem* found = nullptr;
    spinUntil([&] {
      auto* root = running->delegate->statusItemController()->panelController().window().rootObject();
      found = root ? root->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
      return found != nullptr && found->isVisible();
    }, 60'000);
    return found;
  }

  testing::ScratchDirectory home;
  testing::FakeService service;
  fs::path commandOutput = home.path() / "command-output.txt";
  std::optional<SignedInApp> running;
};

TEST_F(TransferProgramTest, SendAsTransferOnAMountedFolderEndsWithItsLinkOnTheClipboard) {
  const fs::path plans = running->mounts / "Demo" / "Notes" / "Plans";
  ASSERT_TRUE(spinUntil([&] { return fs::exists(plans / "Plan.md"); }, 60'000)) << "the demo quivel is mounted";

  // The file manager's "Send as Transfer" on the folder.
  testing::ChildProgram command({ORVANE_FILEPROVIDER_PROGRAM, "action", "send-transfer", plans.string()},
                                commandOutput);
  // The application keeps running meanwhile: the command's wake reaches it.
  std::optional<int> exitCode;
  ASSERT_TRUE(spinUntil([&] {
    if (!exitCode) exitCode = command.ended();
    return exitCode.has_value();
  }, 60'000));
  EXPECT_EQ(exitCode, 0);

  // The panel shows the staged Transfer with the folder.
  app::panel::PanelModel& panel = running->delegate->statusItemController()->panelModel();
  ASSERT_TRUE(spinUntil([&] { return panel.shownView() == "TransferStagedView"; }, 60'000)) << panel.shownView().toStdString();
  auto& transfers = running->delegate->statusItemController()->transferModel();
  ASSERT_TRUE(spinUntil([&] { return transfers.items().size() == 1; }, 60'000));
  EXPECT_EQ(transfers.items()[0].name, "Plans");
  EXPECT_EQ(transfers.draft()->source, "finder_action");

  // Create Transfer, pressed.
  QQuickItem* create = shown("createTransferButton");
  ASSERT_NE(create, nullptr);
  ASSERT_TRUE(spinUntil([&] { return create->opacity() == 1; }, 60'000)) << "Create Transfer is enabled";
  QQuickWindow* window = create->window();
  QTest::mouseClick(window, Qt::LeftButton, {}, create->mapToScene(QPointF(create->width() / 2, create->height() / 2)).toPoint());

  // The done screen shows the link, which went to the clipboard.
  QQuickItem* link = shown("linkText");
  ASSERT_NE(link, nullptr) << "the done screen; shown: " << panel.shownView().toStdString();
  ASSERT_TRUE(transfers.draft() && transfers.draft()->transferId);
  const std::string transferId = *transfers.draft()->transferId;
  // The loopback web origin is an IP address, which has no subdomains: the link is on the origin.
  std::string expected = service.webBaseURL().string();
  if (expected.back() == '/') expected.pop_back();
  expected += "/download/" + transferId;
  EXPECT_EQ(link->property("text").toString().toStdString(), expected);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);

  // The service hands out the folder's files at their paths below it.
  const auto sent = service.transfer(transferId);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->state, testing::FakeTransfer::State::completed);
  EXPECT_EQ(sent->folderIds, std::vector<std::string>{"demo-folder"});
  EXPECT_EQ(service.transferPaths(sent->id), (std::vector<std::string>{"Plans/Plan.md", "Plans/Week 1/Day 1.txt"}));
}

}  // namespace
}  // namespace orvane::test
