// cp -r of 1,000 small files in 50 folders into the mounted workspace, against the same copy into
// a folder on the scratch directory's disk. The mount's writes are answered locally and journalled;
// the uploads go afterwards, behind the extension's rate limit, and are not counted. Best of
// several alternating runs, each into a new folder; the service runs in a forked child. The same
// copy into a file system that keeps everything in memory, served by the same session code, is
// printed as the floor of any FUSE copy: the kernel's round trips alone.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "MemoryCopyFileSystem.h"
#include "WritableMount.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"

namespace {

using namespace orvane;
using bench::fail;

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 20;
constexpr int kRuns = 3;

std::size_t filesBelow(const std::filesystem::path& root) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) n += entry.is_regular_file();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::WritableMount setup(argc, argv);
    const std::filesystem::path source = setup.scratch.path() / "source";
    const std::filesystem::path local = setup.scratch.path() / "local";
    bench::writeSmallTree(source, kFolders, kFilesPerFolder);
    std::filesystem::create_directories(local);
    auto mount = setup.mount(setup.scratch.path() / "mounted");
    const std::filesystem::path design = mount->mountPoint() / bench::WritableMount::workspace;

    bench::MemoryCopyFileSystem bare;
    const std::filesystem::path bareMount = setup.scratch.path() / "bare";
    std::filesystem::create_directories(bareMount);
    fileprovider::host::FuseSession bareSession(bare, bareMount, "orvane-bench:bare");

    double localBest = 1e300, bareBest = 1e300, mountBest = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      const std::string copy = "copy" + std::to_string(run);
      localBest = std::min(localBest, bench::timedCommand("cp -r " + source.string() + " " + (local / copy).string()));
      bareBest = std::min(bareBest, bench::timedCommand("cp -r " + source.string() + " " + (bareMount / copy).string()));
      mountBest = std::min(mountBest, bench::timedCommand("cp -r " + source.string() + " " + (design / copy).string()));
      if (filesBelow(design / copy) != kFolders * kFilesPerFolder) fail("the mount's copy is incomplete");
    }
    const auto& replica = mount->domain().replica();
    std::printf("cp -r of %d small files in %d folders, best of %d runs:\n", kFolders * kFilesPerFolder, kFolders,
                kRuns);
    std::printf("  %-36s %8.1f ms\n", "into a local folder:", localBest * 1e3);
    std::printf("  %-36s %8.1f ms  ratio %.2f (the floor of any FUSE copy)\n", "into memory over FUSE:",
                bareBest * 1e3, bareBest / localBest);
    std::printf("  %-36s %8.1f ms  ratio %.2f (goal at most 3), %.2f times the floor\n", "into the mount:",
                mountBest * 1e3, mountBest / localBest, mountBest / bareBest);
    std::printf("  (%zu writes and %zu folder changes still journalled when it ended)\n", replica.stagedWrites().size(),
                replica.namespaceOps().size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-mount-copy: %s\n", e.what());
    status = 1;
  }
  return status;
}
