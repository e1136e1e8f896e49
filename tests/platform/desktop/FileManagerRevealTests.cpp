/*
 * These tests check that FileManagerReveal asks a file manager on the bus to show an item, and
 * otherwise calls its injected folder opener. The case table varies whether a fake file manager
 * exists and whether it refuses, then waits on the event loop for either outcome.
 */
#include "platform/desktop/FileManagerReveal.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <fstream>
#include <memory>
#include <vector>

#include "DesktopApplication.h"
#include "testing/QtEventLoop.h"
#include "testing/desktop/FakeFileManager.h"
#include "testing/desktop/PrivateBus.h"

namespace orvane::desktop {
namespace {

using test::spinUntil;

TEST(FileManagerReveal, ShowsTheItemOrElseOpensItsFolder) {
  test::desktopApplication();
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  std::filesystem::create_directory(root / "Demo Quivel");
  const auto file = root / "Demo Quivel" / "Plan #1.txt";
  std::ofstream(file) << "x";

  struct Case {
    const char* name;
    bool fileManager;
    bool refuses;
    std::filesystem::path item;
    std::vector<std::filesystem::path> openedFolders;
    bool shown;
  };
  // Without a file manager, or when it refuses, a file falls back to its containing folder, while
  // a folder is opened as itself.
  const Case cases[] = {
      {"file manager shows the file", true, false, file, {}, true},
      {"file manager shows a folder", true, false, root / "Demo Quivel", {}, true},
      {"no file manager: the file's folder", false, false, file, {root / "Demo Quivel"}, false},
      {"no file manager: the folder itself", false, false, root / "Demo Quivel", {root / "Demo Quivel"}, false},
      {"the file manager fails: the folder", true, true, file, {root / "Demo Quivel"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PrivateBus bus;
    std::unique_ptr<test::FakeFileManager> manager;
    if (c.fileManager) {
      manager = std::make_unique<test::FakeFileManager>(bus.connect());
      manager->refuse = c.refuses;
    }
    std::vector<std::filesystem::path> opened;
    FileManagerReveal reveal(bus.connect(), [&](const std::filesystem::path& folder) { opened.push_back(folder); });
    reveal.reveal(c.item);
    // Either outcome arrives asynchronously, so the loop spins until one of them has happened.
    ASSERT_TRUE(spinUntil([&] { return !opened.empty() || (manager && !manager->shown.isEmpty()); }));
    EXPECT_EQ(opened, c.openedFolders);
    if (c.shown) {
      ASSERT_EQ(manager->shown.size(), 1);
      // The file manager receives a one-item list with the fully encoded file URL, so the space
      // becomes %20 and the '#' becomes %23.
      EXPECT_EQ(manager->shown[0], QStringList{QUrl::fromLocalFile(QString::fromStdString(c.item.string())).toString(QUrl::FullyEncoded)});
    }
  }
}

}  // namespace
}  // namespace orvane::desktop
