// The user's tools on a mount (mv, cp -r, rsync, vim), each judged by a second client: once the
// writes went, the mount again from nothing but the mirror and the service's bytes must show
// exactly what the tool left.

#include <map>

#include "tests/fileprovider/host/MountTools.h"
#include "tests/fileprovider/host/MountedDomainFixture.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

class MountedToolTest : public MountedDomainTest {
 protected:
  using Tree = std::map<std::string, std::string>;  // relative path -> bytes; folders end with "/"

  static Tree treeOf(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = fs::relative(it->path(), root).string();
      tree[it->is_directory() ? relative + "/" : relative] = it->is_directory() ? "" : contents(it->path());
    }
    return tree;
  }

  std::pair<int, std::string> run(const std::string& command) { return runTool(command, f.home.path() / "tool.log"); }

  // Until every write and namespace change reached the service, the settle period passing each round.
  void drain() {
    for (int round = 0; round < 200; ++round) {
      ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
      if (domain->replica().stagedWrites().empty() && domain->replica().namespaceOps().empty()) return;
      clock->advance(1s);
    }
    FAIL() << domain->replica().stagedWrites().size() << " writes and " << domain->replica().namespaceOps().size()
           << " changes never went";
  }

  // The second client: the mount again with the host's own state gone.
  void remountFromTheService() {
    domain.reset();
    fs::remove_all(f.home.path() / "FileProvider/q1");
    fs::remove_all(f.home.path() / "Caches/FileProvider/q1");
    mount();
  }

  // A tree of files in nested folders: folders x (files + subfolders x files) files.
  static Tree writeTree(const fs::path& root, int folders, int subfolders, int files) {
    Tree tree;
    auto fill = [&](const std::string& folder) {
      tree[folder + "/"] = "";
      fs::create_directories(root / folder);
      for (int i = 0; i < files; ++i) {
        const std::string path = folder + "/file" + std::to_string(i) + (i % 3 == 0 ? ".c" : i % 3 == 1 ? ".h" : "");
        const std::string bytes = "contents of " + path + "\n";
        std::ofstream(root / path, std::ios::binary) << bytes;
        tree[path] = bytes;
      }
    };
    for (int d = 0; d < folders; ++d) {
      const std::string folder = "dir" + std::to_string(d);
      fill(folder);
      for (int s = 0; s < subfolders; ++s) fill(folder + "/sub" + std::to_string(s));
    }
    return tree;
  }
};

// mv adds, changes and drops extensions: the names typed, here and on the second client.
TEST_F(MountedToolTest, MvAcrossExtensionsGivesTheTypedNames) {
  if (!toolInstalled("mv")) GTEST_SKIP() << "mv is not installed";
  mount();
  for (const char* name : {"a.txt", "b.txt", "x.lock"}) std::ofstream(design / name) << "bytes of " << name;
  drain();
  const std::pair<std::string, std::string> moves[] = {{"a.txt", "a.md"}, {"b.txt", "b"}, {"x.lock", "x"}};
  for (const auto& [from, to] : moves) {
    auto [status, log] = run("mv " + (design / from).string() + " " + (design / to).string());
    ASSERT_EQ(status, 0) << log;
  }
  const std::set<std::string> typed{"Docs", "a.md", "b", "old.txt", "report.txt", "x"};
  EXPECT_EQ(names(design), typed);
  drain();

  remountFromTheService();
  EXPECT_EQ(names(design), typed);
  for (const auto& [from, to] : moves) EXPECT_EQ(contents(design / to), "bytes of " + from) << to;
}

// cp -r of 300 files in nested folders returns complete, and every file and folder reaches the service.
TEST_F(MountedToolTest, CpRecursiveOfThreeHundredFilesArrivesWhole) {
  if (!toolInstalled("cp")) GTEST_SKIP() << "cp is not installed";
  const fs::path source = f.home.path() / "tree";
  const Tree tree = writeTree(source, 10, 2, 10);
  mount();
  auto [status, log] = run("cp -r " + source.string() + " " + (design / "tree").string());
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(treeOf(design / "tree"), tree);
  drain();

  remountFromTheService();
  EXPECT_EQ(treeOf(design / "tree"), tree);
}

// rsync -a twice: the second run finds every file up to date (times kept across the uploads) and
// transfers nothing.
TEST_F(MountedToolTest, RsyncTwiceTransfersNothingTheSecondTime) {
  if (!toolInstalled("rsync")) GTEST_SKIP() << "rsync is not installed";
  const fs::path source = f.home.path() / "tree";
  const Tree tree = writeTree(source, 3, 1, 5);
  mount();
  const std::string rsync = "rsync -a --itemize-changes --stats " + source.string() + "/ " + (design / "synced").string() + "/";
  auto [first, firstLog] = run(rsync);
  ASSERT_EQ(first, 0) << firstLog;
  EXPECT_EQ(treeOf(design / "synced"), tree);
  drain();

  auto [second, secondLog] = run(rsync);
  ASSERT_EQ(second, 0) << secondLog;
  EXPECT_NE(secondLog.find("Number of regular files transferred: 0"), std::string::npos) << secondLog;
  EXPECT_EQ(secondLog.find(">f"), std::string::npos) << secondLog;
  drain();

  remountFromTheService();
  EXPECT_EQ(treeOf(design / "synced"), tree);
}

// vim saves a synced file as it does by default and with backupcopy=no (the document renamed to
// its backup, a new one written): one new version of the same item, no swap or backup file sent.
TEST_F(MountedToolTest, VimSavesMakeANewVersionOfTheSameItem) {
  const std::string vim = toolInstalled("vim") ? "vim" : toolInstalled("vim.tiny") ? "vim.tiny" : "";
  if (vim.empty()) GTEST_SKIP() << "vim is not installed";
  struct Case {
    const char* settings;
    std::string id;
    std::string name;
  } const cases[] = {{"", "f1", "report.txt"}, {"set backupcopy=no", "f3", "old.txt"}};
  mount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    f.service.clearRequests();
    const std::string text = std::string("saved by vim ") + c.settings;
    std::string command = vim + " -Es -u NONE -i NONE";
    if (*c.settings) command += " -c '" + std::string(c.settings) + "'";
    command += " -c '%d' -c 's/^/" + text + "/' -c wq " + (design / c.name).string();  // no eval in vim.tiny
    auto [status, log] = run(command);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(contents(design / c.name), text + "\n");
    EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
    drain();
    EXPECT_EQ(f.service.requests("POST", "files/" + c.id + "/versions").size(), 1u);
    EXPECT_TRUE(f.service.requests("POST", "files/regular").empty());
    EXPECT_TRUE(f.service.requests("PATCH", "contents/trash").empty());
  }

  remountFromTheService();
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
  for (const auto& c : cases) EXPECT_EQ(contents(design / c.name), std::string("saved by vim ") + c.settings + "\n");
}

}  // namespace
}  // namespace orvane::test
