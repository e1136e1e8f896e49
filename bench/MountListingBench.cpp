// `ls -l` of a 10,000-item folder through the mounted domain, done in process as ls does it:
// readdir of the folder, then lstat of every entry. The limit is the replica's own query listing
// the same folder, all children at once. Two mount figures, best of several runs each: a new
// session each pass (the kernel holds no names or attributes yet), and a repeat within the
// kernel's timeouts. For scale, the same ls -l of as many empty files in a folder on the scratch
// directory's disk: what the kernel's side of ls -l costs with no FUSE in the way; and the floor of
// a new session, the same names served from memory by the same session code.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchMount.h"
#include "MemoryListingFileSystem.h"
#include "ForkedService.h"
#include "MirrorSeed.h"
#include "ScratchDirectory.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "testing/ManualPathMonitor.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using bench::fail;

constexpr int kFiles = 10'000;
constexpr int kRuns = 5;
constexpr const char* kDomain = "quivel-7d8e9f";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds for readdir of the folder and lstat of each entry; entries counts what was listed.
double listLong(const std::filesystem::path& folder, std::size_t& entries) {
  const auto start = Clock::now();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) fail(bench::systemError("opendir"));
  entries = 0;
  struct stat st {};
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) fail(bench::systemError("lstat"));
    ++entries;
  }
  ::closedir(dir);
  return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::ScratchDirectory scratch(argc, argv);
  ::setenv("ORVANE_HOME", (scratch.path() / "home").c_str(), 1);
  int status = 0;
  try {
    bench::discardLog();
    bench::seedOneFolder(SyncDatabase(SyncDatabase::appGroupURL()), kDomain, "folder-1", kFiles);
    const auto api = *url::URL::parse("http://127.0.0.1:9/api");
    bench::BenchMount mount(scratch.path(),
                            extension::ExtensionServices{
                                OrvaneEnvironment::custom(api, *url::URL::parse("http://127.0.0.1:9")),
                                std::make_shared<keychain::InMemorySecureStore>(), std::make_shared<http::URLSession>(),
                                [] { return std::make_shared<test::ManualPathMonitor>(); }, {}},
                            {kDomain, "Acme"});
    const std::filesystem::path folder = scratch.path() / "mnt" / "Design" / "Archive";

    double freshBest = 1e9, repeatBest = 1e9, replicaBest = 1e9;
    std::size_t listed = 0, queried = 0;
    for (int run = 0; run < kRuns; ++run) {
      mount.remount();
      freshBest = std::min(freshBest, listLong(folder, listed));
      if (listed != kFiles) fail("the mount listed " + std::to_string(listed) + " entries");
      repeatBest = std::min(repeatBest, listLong(folder, listed));

      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0) fail(bench::systemError("stat"));
      const auto start = Clock::now();
      const auto children =
          mount.domain().replica().children(st.st_ino, std::nullopt, std::numeric_limits<std::size_t>::max());
      replicaBest = std::min(replicaBest, seconds(Clock::now() - start));
      queried = children.size();
    }
    if (listed != queried) fail("the mount and the replica disagree");

    // The same names served from memory by the same session code: the floor of a FUSE listing.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    bench::MemoryListingFileSystem bare(folder.filename(), std::move(names));
    const std::filesystem::path bareMount = scratch.path() / "bare";
    std::filesystem::create_directories(bareMount);
    double bareBest = 1e9;
    std::size_t bareListed = 0;
    for (int run = 0; run < kRuns; ++run) {
      fileprovider::host::FuseSession session(bare, bareMount, "orvane-bench:bare");
      bareBest = std::min(bareBest, listLong(bareMount / folder.filename(), bareListed));
    }
    if (bareListed != listed) fail("the memory file system lists " + std::to_string(bareListed) + " entries");

    const std::filesystem::path local = scratch.path() / "local";
    std::filesystem::create_directories(local);
    for (int i = 0; i < kFiles; ++i) {
      bench::FileDescriptor(local / ("Scan " + std::to_string(i) + ".pdf"), O_WRONLY | O_CREAT);
    }
    double localBest = 1e9;
    std::size_t localListed = 0;
    for (int run = 0; run < kRuns; ++run) localBest = std::min(localBest, listLong(local, localListed));
    if (localListed != listed) fail("the local folder lists " + std::to_string(localListed) + " entries");

    std::printf("ls -l (readdir, lstat of each entry) of %zu items, best of %d runs:\n", listed, kRuns);
    std::printf("  %-44s %8.2f ms\n", "the replica's query of the same children:", replicaBest * 1e3);
    std::printf("  %-44s %8.2f ms  ratio %.2f (goal at most 5)\n", "via the mount, new session:", freshBest * 1e3,
                freshBest / replicaBest);
    std::printf("  %-44s %8.2f ms  ratio %.2f (goal at most 5)\n", "via the mount, repeated:", repeatBest * 1e3,
                repeatBest / replicaBest);
    std::printf("  %-44s %8.2f ms  ratio %.2f (no goal: the floor)\n", "FUSE serving the names from memory, new:",
                bareBest * 1e3, bareBest / replicaBest);
    std::printf("  %-44s %8.2f ms  ratio %.2f (no goal: for scale)\n", "a local folder of empty files:",
                localBest * 1e3, localBest / replicaBest);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-mount-listing: %s\n", e.what());
    status = 1;
  }
  return status;
}
