/*
 * Tests DomainRemoval, which takes a domain off the machine. It detaches the mount and moves
 * staged but unsent files into a recovery folder under the home. It then deletes the mount folder
 * and the replica, cache and staging folders. The fixture lays out those folders with two staged
 * drafts, records each unmount instead of performing one, and fixes the clock so the recovery
 * folder's name is known. The tests check the order of detaching and listing, that a failed move
 * deletes nothing, that folders climbing out of their roots are kept, and that a mount folder
 * still holding files stays.
 */
#include "platform/fileprovider/host/DomainRemoval.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/log/Log.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << bytes;
}

// A domain with its folders on disk and two edits not yet written back.
class DomainRemovalTest : public ::testing::Test {
 protected:
  DomainRemovalTest() {
    // Only the mount and cache folders are made here; write() creates the replica and staging
    // folders along with their files.
    for (const auto& f : {mount(), folders.cache}) fs::create_directories(f);
    write(folders.replica / "replica.sqlite", "rows");
    write(folders.cache / "0a1b", "cached");
    write(folders.staging / "s1", "draft one");
    write(folders.staging / "s2", "draft two");
  }

  fs::path home() const { return scratch.path() / "home"; }
  fs::path mount() const { return home() / "Orvane" / "Work"; }
  fs::path container() const { return scratch.path() / "group"; }
  RegisteredDomain domain() const { return {"q1", "Work", mount().string(), std::nullopt}; }

  // The unmount callback only records the folder, and the clock always returns the same day, so
  // the expected recovery name can be written out in full.
  DomainRemoval removal() {
    return DomainRemoval(
        home(), [this](const fs::path& folder) { unmounted.push_back(folder); },
        [] { return year_month_day{year{2024}, May, day{6}}; });
  }

  testing::ScratchDirectory scratch;
  // Staging sits inside the replica folder, so the drafts must be moved out before the replica
  // folder is deleted.
  DomainFolders folders{container() / "FileProvider" / "q1", container() / "Caches" / "FileProvider" / "q1",
                        container() / "FileProvider" / "q1" / "staging"};
  // Names are paths relative to the recovery folder, and any subfolders in them are kept.
  std::vector<PendingFile> pending{{"report.txt", folders.staging / "s1"},
                                   {"Plans/2024/budget.ods", folders.staging / "s2"}};
  std::vector<fs::path> unmounted;
};

TEST_F(DomainRemovalTest, UnsentFilesEndInTheRecoveryFolderThenEverythingElseGoes) {
  log::ScopedCapture capture;
  const auto recovery = removal().run(domain(), folders, pending);

  const auto expected = home() / "Orvane Recovery" / "Work 2024-05-06";
  ASSERT_EQ(recovery, expected);
  EXPECT_EQ(contents(expected / "report.txt"), "draft one");
  EXPECT_EQ(contents(expected / "Plans" / "2024" / "budget.ods"), "draft two");
  EXPECT_EQ(unmounted, std::vector<fs::path>{mount()});
  // All four folders must be gone after a successful run.
  for (const auto& gone : {mount(), folders.replica, folders.cache, folders.staging}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  bool named = false;
  // Scans every captured message for the recovery folder's path.
  for (const auto& m : capture.sink().messages()) named |= m.find(expected.string()) != std::string::npos;
  EXPECT_TRUE(named) << "no log line names the recovery folder";

  // The same name removed again that day gets a folder of its own.
  write(folders.staging / "s3", "draft three");
  // Recreates the mount folder, since the first run deleted it.
  fs::create_directories(mount());
  EXPECT_EQ(removal().run(domain(), folders, {{"report.txt", folders.staging / "s3"}}),
            home() / "Orvane Recovery" / "Work 2024-05-06 (2)");
  EXPECT_EQ(contents(expected / "report.txt"), "draft one");
}

TEST_F(DomainRemovalTest, TheFilesAreListedOnlyOnceTheMountIsDetached) {
  bool detachedFirst = false;
  // Here the pending list is given as a callable, which records whether the unmount had already
  // happened when it is called.
  const auto recovery = removal().run(domain(), folders, [&] {
    detachedFirst = !unmounted.empty();
    return pending;
  });
  EXPECT_TRUE(detachedFirst) << "a file closed after the listing would be deleted with the staging folder";
  ASSERT_TRUE(recovery);
  EXPECT_EQ(contents(*recovery / "report.txt"), "draft one");
}

TEST_F(DomainRemovalTest, AFailedMoveDeletesNothing) {
  struct Case {
    std::string name;
    std::vector<PendingFile> pending;
  } cases[] = {
      {"missing staging file", {pending[0], {"lost.txt", folders.staging / "missing"}, pending[1]}},
      {"path out of the recovery folder", {pending[0], {"../../escape.txt", folders.staging / "s2"}}},
      {"absolute path", {{"/etc/escape", folders.staging / "s2"}}},
  };
  // Each case must fail with recoveryFailed: a staging file that does not exist, a name that
  // leaves the recovery folder with .., and an absolute name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      removal().run(domain(), folders, c.pending);
      FAIL() << "expected recoveryFailed";
    } catch (const DomainControlError& error) {
      EXPECT_EQ(error.kind, DomainControlError::Kind::recoveryFailed);
    }
    // Detached first, so nothing is written after the listing; the folder stays.
    EXPECT_EQ(unmounted, std::vector<fs::path>{mount()});
    unmounted.clear();
    EXPECT_TRUE(fs::exists(mount()));
    EXPECT_EQ(contents(folders.replica / "replica.sqlite"), "rows");
    EXPECT_EQ(contents(folders.cache / "0a1b"), "cached");
    EXPECT_EQ(contents(folders.staging / "s2"), "draft two");
    EXPECT_FALSE(fs::exists(home() / "escape.txt"));
  }
}

TEST_F(DomainRemovalTest, NeverDeletesAFolderThatClimbsOutOfItsRoot) {
  write(container() / "FileProvider" / "domains.json", "registry");
  // Each folder resolves to a root or its parent: q1/.. is the FileProvider folder holding
  // domains.json, the trailing . names the caches root itself, and ../FileProvider is the
  // FileProvider folder again; the run must delete none of them.
  const DomainFolders climbing{container() / "FileProvider" / "q1" / "..",
                               container() / "Caches" / "FileProvider" / ".",
                               container() / "FileProvider" / ".." / "FileProvider"};
  EXPECT_EQ(removal().run(domain(), climbing, std::vector<PendingFile>{}), std::nullopt);
  EXPECT_EQ(contents(container() / "FileProvider" / "domains.json"), "registry");
  EXPECT_EQ(contents(folders.cache / "0a1b"), "cached");
  EXPECT_EQ(contents(folders.staging / "s1"), "draft one");
}

TEST_F(DomainRemovalTest, KeepsAMountFolderThatStillHoldsFiles) {
  write(mount() / "left behind.txt", "mine");
  // With nothing pending there is no recovery folder; the replica still goes, but the mount folder
  // with a file left in it stays.
  EXPECT_EQ(removal().run(domain(), folders, std::vector<PendingFile>{}), std::nullopt);
  EXPECT_EQ(contents(mount() / "left behind.txt"), "mine");
  EXPECT_FALSE(fs::exists(folders.replica));
  EXPECT_FALSE(fs::exists(home() / "Orvane Recovery"));
}

}  // namespace
}  // namespace orvane::fileprovider::host
