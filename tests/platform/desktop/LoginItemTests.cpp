/*
 * These tests check that the autostart login item writes orvane.desktop into the given folder and
 * removes it again. Its status counts an entry only when the entry's Exec runs this program. The
 * second test checks how desktopExecArgument quotes a program path.
 */
#include "platform/desktop/LoginItem.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace orvane::desktop {
namespace {

TEST(AutostartLoginItem, RegisterWritesAnEntryThatRunsTheProgramAsLoginItemAndUnregisterRemovesIt) {
  QTemporaryDir dir;
  const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "autostart";
  auto item = LoginItem::autostart("/opt/My Apps/orvane", folder);
  EXPECT_EQ(item->status(), LoginItemStatus::notRegistered);

  item->registerItem();
  EXPECT_EQ(item->status(), LoginItemStatus::enabled);
  std::ifstream in(folder / "orvane.desktop");
  std::stringstream text;
  text << in.rdbuf();
  // The program path contains a space, so it is quoted, and --login-item follows it.
  EXPECT_NE(text.str().find("\nExec=\"/opt/My Apps/orvane\" --login-item\n"), std::string::npos) << text.str();
  // Same folder, different program: the entry's Exec does not match, so it reports notRegistered.
  EXPECT_EQ(LoginItem::autostart("/usr/bin/orvane", folder)->status(), LoginItemStatus::notRegistered)
      << "another program's entry is not ours";

  item->registerItem();  // again: still one entry
  item->unregisterItem();
  EXPECT_EQ(item->status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(std::filesystem::exists(folder / "orvane.desktop"));
  item->unregisterItem();  // nothing to remove is fine
}

TEST(AutostartLoginItem, ExecArgumentsAreQuotedAsTheDesktopEntrySpecificationAsks) {
  struct Case {
    std::string argument;
    std::string exec;
  };
  // A plain path stays bare. A path with a space or other reserved character is quoted, and '%' is
  // doubled. Inside the quotes, '$', '"' and '\' get a backslash, and that backslash is doubled
  // once more, so '$' ends up with two before it and a lone backslash becomes four.
  const Case cases[] = {
      {"/usr/bin/orvane", "/usr/bin/orvane"},
      {"/opt/a b/orvane", "\"/opt/a b/orvane\""},
      {"/opt/100%/orvane", "\"/opt/100%%/orvane\""},
      {"/opt/$x\"y/orvane", "\"/opt/\\\\$x\\\\\"y/orvane\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(desktopExecArgument(c.argument), c.exec);
  }
}

}  // namespace
}  // namespace orvane::desktop
