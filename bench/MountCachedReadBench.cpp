// Reads a cached 1 GiB file sequentially through the mounted domain, then reads the cache file
// that holds its copy directly, which is the limit: the mount's reads are spliced from that file.
// Both read with a 1 MiB buffer, best of several alternating runs.
//
// The page cache cannot be dropped fairly for both here (dropping it needs privileges a user's
// host never has), so both are read warm: the cache file from its pages, the mounted file from the
// pages the kernel keeps for it (keep_cache), which is the figure held to the goal. For scale, a
// third figure drops the kernel's pages of the mounted file before each pass (posix_fadvise), so
// every byte goes through the host's read handler, in requests no larger than the kernel's
// readahead for FUSE (128 KiB). The first read through the mount fetches the file from the
// loopback service in a forked child.

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchMount.h"
#include "ForkedService.h"
#include "LargeFileService.h"
#include "ScratchDirectory.h"
#include "kit/writeback/ContentHasher.h"
#include "testing/ManualPathMonitor.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using bench::fail;
using bench::LargeFile;

constexpr int kRuns = 7;
constexpr std::size_t kBuffer = std::size_t{1} << 20;

double mb(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

// Seconds to read the whole file; dropPages first drops the kernel's pages of it.
double readWhole(const std::filesystem::path& file, std::vector<char>& buffer, bool dropPages) {
  const bench::FileDescriptor fd(file, O_RDONLY);
  if (dropPages && ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED) != 0) fail("posix_fadvise failed");
  const auto start = Clock::now();
  const std::int64_t read = bench::readToEnd(fd.get(), buffer);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (read != LargeFile::size) fail("short read of " + file.string());
  return elapsed;
}

std::filesystem::path onlyCopy(const std::filesystem::path& cacheFolder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cacheFolder)) {
    if (entry.is_regular_file() && static_cast<std::int64_t>(entry.file_size()) == LargeFile::size) {
      return entry.path();
    }
  }
  fail("the cache holds no copy of the file");
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::LargeFileBench setup(argc, argv);
    const std::string expected = ContentHasher::sha256(setup.content);

    const bench::ClientStack client(setup.service.info());
    bench::seedLargeFileMirror(SyncDatabase(SyncDatabase::appGroupURL()));
    bench::BenchMount mount(setup.scratch.path(),
                            extension::ExtensionServices{client.environment, client.secure, client.session,
                                                         [] { return std::make_shared<test::ManualPathMonitor>(); },
                                                         {}},
                            {LargeFile::quivel, "Acme"});
    mount.remount();
    const std::filesystem::path file = mount.mountPoint() / "Downloads" / LargeFile::name;
    // The first read fetches; it also shows the mount hands over the right bytes.
    if (ContentHasher::sha256(file) != expected) fail("the mount read other bytes");
    const std::filesystem::path copy = onlyCopy(mount.cacheFolder());

    std::vector<char> buffer(kBuffer);
    double cacheBest = 1e300, throughBest = 1e300, keptBest = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      throughBest = std::min(throughBest, readWhole(file, buffer, true));
      cacheBest = std::min(cacheBest, readWhole(copy, buffer, false));
      keptBest = std::min(keptBest, readWhole(file, buffer, false));
    }

    const double cacheRate = mb(LargeFile::size) / cacheBest;
    auto line = [cacheRate](const char* label, double best, const char* goal) {
      const double rate = mb(LargeFile::size) / best;
      std::printf("  %-52s %8.0f MB/s  ratio %.2f (%s)\n", label, rate, rate / cacheRate, goal);
    };
    std::printf("sequential read of a cached 1 GiB file, 1 MiB buffer, page cache warm, best of %d runs "
                "(MB = 10^6 bytes):\n",
                kRuns);
    std::printf("  %-52s %8.0f MB/s\n", "the cache file itself:", cacheRate);
    line("via the mount, kernel's pages kept (keep_cache):", keptBest, "goal >= 0.70");
    line("via the mount, kernel's pages dropped (host reads):", throughBest, "no goal: for scale");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-mount-cached-read: %s\n", e.what());
    status = 1;
  }
  return status;
}
