#include "platform/fileprovider/host/FolderNaming.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/fileprovider/host/DomainFolderName.h"
#include "platform/fileprovider/host/HostPlaces.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {
namespace {

namespace fs = std::filesystem;

const std::string kDecomposed = "e\xCC\x81";  // "é" as e + COMBINING ACUTE ACCENT

TEST(FolderNaming, MakesTheDisplayNameOneSafeFolderName) {
  struct Case {
    std::string text;
    std::string name;
  } cases[] = {
      {"Work", "Work"},
      {"a/b", "a_b"},
      {std::string("a\0b", 3), "a_b"},
      {"..", ""},
      {"../etc", "_etc"},
      {". .hidden ", "hidden"},
      {"  Spaced  out  ", "Spaced  out"},
      {"name.", "name."},  // only leading dots go
      {"", ""},
      {std::string(300, 'x'), std::string(255, 'x')},
      // "é" as three bytes, two code points: cut before it, never between "e" and its accent.
      {std::string(253, 'x') + kDecomposed, std::string(253, 'x')},
      {std::string(252, 'x') + kDecomposed, std::string(252, 'x') + kDecomposed},
      // a space left at the cut is outer too
      {std::string(254, 'x') + " yz", std::string(254, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " (" + std::to_string(c.text.size()) + " bytes)");
    EXPECT_EQ(folderName(c.text), c.name);
  }
}

// An identifier from the service names folders the host deletes on removal: whatever it holds,
// each of a domain's folders is one component below its root, and no two identifiers share one.
TEST(FolderNaming, ADomainsOwnFoldersStayOneLevelBelowTheirRootsForAnyIdentifier) {
  const HostPlaces places{"/c/FileProvider", "/c/Caches/FileProvider", "/home/u", "/run/orvane/fp.sock"};
  const std::string hashedLookalike = "sha256-" + std::string(64, '0');
  const std::string ids[] = {"",  ".", "..", "/", "../..", "a/b", std::string("a\0b", 3), std::string("\0", 1),
                             std::string(256, 'x'), hashedLookalike};
  std::set<std::string> names;
  for (const auto& id : ids) {
    SCOPED_TRACE("\"" + id.substr(0, 20) + "\" (" + std::to_string(id.size()) + " bytes)");
    const std::string name = domainFolderName(id);
    EXPECT_TRUE(name.starts_with("sha256-")) << name;
    EXPECT_TRUE(names.insert(name).second) << "shared with another identifier";
    EXPECT_EQ(places.replicaFolder(id).parent_path(), places.fileProviderFolder);
    EXPECT_EQ(places.cacheFolder(id).parent_path(), places.cachesFolder);
    EXPECT_EQ(places.stagingFolder(id).parent_path().parent_path(), places.fileProviderFolder);
    EXPECT_EQ(places.replicaFolder(id).lexically_normal(), places.replicaFolder(id));
  }
  EXPECT_EQ(domainFolderName("q1"), "q1");
  EXPECT_EQ(places.replicaFolder("q1"), fs::path("/c/FileProvider/q1"));
  EXPECT_EQ(domainFolderName(".hidden"), ".hidden");
  EXPECT_NE(domainFolderName(hashedLookalike), hashedLookalike);
}

TEST(FolderNaming, NumbersATakenNameAndKeepsTheSuffixWithinTheLimit) {
  std::set<std::string> taken{"Work", "Work (2)"};
  auto isTaken = [&](const std::string& n) { return taken.contains(n); };
  EXPECT_EQ(firstFreeName("Work", isTaken), "Work (3)");
  EXPECT_EQ(firstFreeName("Home", isTaken), "Home");

  const std::string longName = std::string(253, 'x') + kDecomposed;
  taken = {longName};
  const auto numbered = firstFreeName(longName, isTaken);
  EXPECT_EQ(numbered, std::string(251, 'x') + " (2)");
  EXPECT_LE(numbered.size(), maxFolderNameBytes);
}

TEST(FolderNaming, MountFolderNeverGoesOverTheUsersFiles) {
  testing::ScratchDirectory scratch;
  const auto root = scratch.path();
  fs::create_directories(root / "Empty");
  fs::create_directories(root / "Full");
  std::ofstream(root / "Full" / "notes.txt") << "mine";
  std::ofstream(root / "AFile") << "mine";
  fs::create_directories(root / "Mounted (2)");
  std::ofstream(root / "Mounted (2)" / "x") << "served";

  struct Case {
    std::string displayName;
    std::set<fs::path> reserved;
    fs::path current;
    std::string folder;
  } cases[] = {
      {"Fresh", {}, {}, "Fresh"},
      {"Empty", {}, {}, "Empty"},          // an empty folder is reused
      {"Full", {}, {}, "Full (2)"},        // never over a non-empty folder
      {"AFile", {}, {}, "AFile (2)"},      // nor over a file
      {"Fresh", {root / "Fresh"}, {}, "Fresh (2)"},  // another domain's folder
      {"", {}, {}, "quivel-1"},           // no name: the id
      {"Mounted", {root / "Mounted"}, root / "Mounted (2)", "Mounted (2)"},  // a rename keeps its own folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.displayName);
    EXPECT_EQ(chooseMountFolder(root, c.displayName, "quivel-1", c.reserved, c.current), root / c.folder);
  }
  try {
    chooseMountFolder(root, "...", "..", {});
    FAIL() << "expected invalidDomain";
  } catch (const DomainControlError& error) {
    EXPECT_EQ(error.kind, DomainControlError::Kind::invalidDomain);
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host
