/*
 * Runs collectFolderFiles against a real temporary tree holding regular, hidden and empty entries,
 * symbolic links pointing inside and outside, and a FIFO. A dropped folder must give one
 * StagedLocalItem per regular file, holding its absolute path, a relative path that starts with
 * the folder's own name, the file name and the byte size. A file dropped directly gets no relative
 * path. Two tests run the walk in a forked child, to drop privileges or shrink the descriptor
 * limit, and one checks a stop token requested beforehand.
 */
#include "app/transfer/FolderFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

// A dropped folder "Photos" with everything a walk must tell apart, beside files it must not reach.
class FolderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(photos / "sub" / "deeper");
    fs::create_directories(photos / "empty");
    fs::create_directories(photos / ".hiddendir");
    fs::create_directories(root / "outsidedir");
    write(photos / "a.jpg", "abc");
    write(photos / ".hidden", "h");
    write(photos / ".hiddendir" / "x.txt", "x");
    write(photos / "sub" / "b.jpg", "bbbbb");
    write(photos / "sub" / "deeper" / "c.txt", "");
    write(root / "outside.txt", "outside");
    write(root / "outsidedir" / "o.txt", "o");
    // link-in stays inside the folder, while link-out and dirlink lead outside it. No walk result
    // in these tests includes any of them, even the inner one.
    fs::create_symlink(photos / "a.jpg", photos / "link-in");
    fs::create_symlink(root / "outside.txt", photos / "link-out");
    fs::create_symlink(root / "outsidedir", photos / "dirlink");
    // Opening a FIFO for reading waits for a writer, so a walk that opened it would hang. The
    // ASSERT makes sure the FIFO case really has one.
    ASSERT_EQ(::mkfifo((photos / "fifo").c_str(), 0600), 0);
  }

  // Creates or truncates the file; an empty string gives the zero-byte c.txt.
  static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path) << bytes; }

  // The tests make no assumption about walk order, so results are sorted by localPath before they
  // are compared.
  static std::vector<StagedLocalItem> sorted(std::vector<StagedLocalItem> items) {
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.localPath < b.localPath; });
    return items;
  }

  // Declaration order matters: root and photos are initialised from directory, so directory must
  // come first.
  test::TemporaryDirectory directory;
  fs::path root = directory.path();
  fs::path photos = root / "Photos";
};

TEST_F(FolderFilesTest, AFolderGivesItsRegularFilesOnlyWithPathsBelowItsName) {
  const std::string p = photos.string();
  // .hidden and everything under .hiddendir are absent, so a walk skips hidden entries. A hidden
  // file dropped directly is still taken, as the next test shows.
  const std::vector<StagedLocalItem> expected = {
      {p + "/a.jpg", "Photos/a.jpg", "a.jpg", 3},
      {p + "/sub/b.jpg", "Photos/sub/b.jpg", "b.jpg", 5},
      {p + "/sub/deeper/c.txt", "Photos/sub/deeper/c.txt", "c.txt", 0},
  };
  EXPECT_EQ(sorted(collectFolderFiles(photos)), expected);
  // The same folder named with a trailing separator or a dot segment.
  EXPECT_EQ(sorted(collectFolderFiles(p + "/")), expected);
  // sub/.. must resolve back to Photos, so relative paths still start with "Photos/" rather than
  // with a dot segment.
  EXPECT_EQ(sorted(collectFolderFiles(photos / "sub" / "..")), expected);
}

TEST_F(FolderFilesTest, APathDroppedDirectlyCountsOnlyAsARegularFileOrAFolder) {
  struct Case {
    const char* name;
    fs::path path;
    std::vector<StagedLocalItem> items;
  };
  // Links, the FIFO, an empty folder and a missing path each give an empty list rather than an
  // error.
  const Case cases[] = {
      {"file", photos / "sub" / "b.jpg", {{(photos / "sub" / "b.jpg").string(), std::nullopt, "b.jpg", 5}}},
      {"hidden file", photos / ".hidden", {{(photos / ".hidden").string(), std::nullopt, ".hidden", 1}}},
      {"link to a file", photos / "link-in", {}},
      {"link to a folder", photos / "dirlink", {}},
      {"FIFO (must not block)", photos / "fifo", {}},
      {"empty folder", photos / "empty", {}},
      {"missing", photos / "gone.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collectFolderFiles(c.path), c.items);
  }
}

TEST_F(FolderFilesTest, AnUnreadableSubfolderIsSkipped) {
  fs::create_directories(photos / "locked");
  write(photos / "locked" / "secret.txt", "s");
  // perms::none removes even the owner's read and search rights on locked.
  fs::permissions(photos / "locked", fs::perms::none);
  // Root reads every folder: walk as nobody in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 2 tells a failed privilege drop apart from a wrong file count, which exits 1.
    // Expecting 3 means secret.txt is left out while the rest is walked.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(collectFolderFiles(photos).size() == 3 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Permissions are restored before any ASSERT can return early, so a failing test still lets the
  // temporary directory be removed.
  fs::permissions(photos / "locked", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Depth costs no descriptors: a tree deeper than the process may hold open is walked whole.
TEST_F(FolderFilesTest, ATreeDeeperThanTheDescriptorLimitIsWalkedWhole) {
  fs::path deep = root / "Deep";
  fs::path folder = deep;
  // A hundred nested levels, against the 32 descriptors the child allows itself.
  for (int level = 0; level < 100; ++level) folder /= "d";
  fs::create_directories(folder);
  write(folder / "bottom.txt", "b");
  write(deep / "top.txt", "t");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the child's limit changes; the parent process keeps its own. A count of 2 means both
    // top.txt and bottom.txt were reached.
    const rlimit few{32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
    ::_exit(collectFolderFiles(deep).size() == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FolderFilesTest, AStoppedWalkGivesNothing) {
  std::stop_source stop;
  // Stop is requested before the call, so even a folder full of files must give an empty result.
  stop.request_stop();
  EXPECT_TRUE(collectFolderFiles(photos, stop.get_token()).empty());
}

}  // namespace
}  // namespace orvane::app
