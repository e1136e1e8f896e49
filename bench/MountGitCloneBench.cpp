// git clone of a repository of 100 commits and 500 files into the mounted workspace, against the
// same clone into a folder on the scratch directory's disk; both through file:// (git's pack
// transport, as from a server) with git's default settings. Best of several alternating runs,
// each into a new folder; the uploads go afterwards and are not counted.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "WritableMount.h"

namespace {

using namespace orvane;
using bench::fail;

constexpr int kCommits = 100;
constexpr int kFilesPerCommit = 5;
constexpr int kRuns = 3;
const std::string kGit = "git -c user.name=Bench -c user.email=bench@example.test -c init.defaultBranch=main ";

// Each commit adds five files spread over twenty folders and edits the repository's README.
void makeRepository(const std::filesystem::path& repo) {
  bench::runCommand(kGit + "init -q " + repo.string());
  for (int c = 0; c < kCommits; ++c) {
    for (int i = 0; i < kFilesPerCommit; ++i) {
      const auto folder = repo / ("module" + std::to_string((c * kFilesPerCommit + i) % 20));
      std::filesystem::create_directories(folder);
      bench::runCommand("printf 'source %d of commit %d\\n' " + std::to_string(i) + " " + std::to_string(c) + " > " +
                        (folder / ("unit" + std::to_string(c) + "_" + std::to_string(i) + ".c")).string());
    }
    bench::runCommand("echo 'change " + std::to_string(c) + "' >> " + (repo / "README").string() + " && " + kGit +
                      "-C " + repo.string() + " add -A && " + kGit + "-C " + repo.string() + " commit -qm 'commit " +
                      std::to_string(c) + "'");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::WritableMount setup(argc, argv);
    const std::filesystem::path source = setup.scratch.path() / "source";
    const std::filesystem::path local = setup.scratch.path() / "local";
    makeRepository(source);
    std::filesystem::create_directories(local);
    auto mount = setup.mount(setup.scratch.path() / "mounted");
    const std::filesystem::path design = mount->mountPoint() / bench::WritableMount::workspace;

    double localBest = 1e300, mountBest = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      const std::string clone = kGit + "clone -q file://" + source.string() + " ";
      const std::string copy = "clone" + std::to_string(run);
      localBest = std::min(localBest, bench::timedCommand(clone + (local / copy).string()));
      mountBest = std::min(mountBest, bench::timedCommand(clone + (design / copy).string()));
      bench::runCommand(kGit + "-C " + (design / copy).string() + " fsck");
    }
    std::printf("git clone of %d commits, %d files, best of %d runs:\n", kCommits, kCommits * kFilesPerCommit + 1,
                kRuns);
    std::printf("  %-34s %8.1f ms\n", "into a local folder:", localBest * 1e3);
    std::printf("  %-34s %8.1f ms  ratio %.2f (goal at most 3)\n", "into the mount:", mountBest * 1e3,
                mountBest / localBest);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-mount-git-clone: %s\n", e.what());
    status = 1;
  }
  return status;
}
