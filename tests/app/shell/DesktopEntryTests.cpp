// The installed desktop files: the MIME package must build with the desktop's own tool and give
// our placeholder extensions their types, and the launcher entry must claim exactly those types
// and our URL scheme.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>

#include "platform/fileprovider/MimeDatabase.h"

namespace orvane::app {
namespace {

const std::filesystem::path sourceDir = ORVANE_SHELL_DESKTOP_DIR;

TEST(DesktopEntry, PlaceholderTypesBuildAndTheLauncherClaimsThemAndTheScheme) {
  QTemporaryDir data;
  const std::filesystem::path mime = std::filesystem::path(data.path().toStdString()) / "mime";
  std::filesystem::create_directories(mime / "packages");
  std::filesystem::copy_file(sourceDir / "orvane-mime.xml", mime / "packages" / "orvane.xml");
  const std::string build = "update-mime-database '" + mime.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(build.c_str()), 0);

  const auto database = fileprovider::MimeDatabase::load({mime});
  EXPECT_EQ(database->typeForExtension("ocanvas"), "application/vnd.orvane.canvas+json");
  EXPECT_EQ(database->typeForExtension("olink"), "application/vnd.orvane.link+json");

  // Desktop entries are not INI files (";" separates list items), so read the keys by hand.
  std::map<std::string, std::string> keys;
  std::ifstream entry(sourceDir / "orvane.desktop");
  for (std::string line; std::getline(entry, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  EXPECT_EQ(keys["Exec"], "orvane %U");
  std::set<std::string> claimed;
  std::stringstream types(keys["MimeType"]);
  for (std::string type; std::getline(types, type, ';');) claimed.insert(type);
  EXPECT_EQ(claimed, (std::set<std::string>{"x-scheme-handler/orvane-desktop", "application/vnd.orvane.canvas+json",
                                            "application/vnd.orvane.link+json"}));
}

}  // namespace
}  // namespace orvane::app
