// Reads a 100 MiB file that is not cached through the mounted domain: the open waits while the
// host fetches the whole file through the extension into its cache, then the bytes are read with
// a 1 MiB buffer. The limit is a plain libcurl GET of the same signed address to a file. Each
// mount pass starts from a new session with the cache emptied, so nothing of a previous pass
// helps; best of several alternating runs. The service runs in a forked child so that neither
// its memory nor its threads count against the client.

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
#include "PlainGet.h"
#include "ScratchDirectory.h"
#include "kit/writeback/ContentHasher.h"
#include "testing/ManualPathMonitor.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using bench::fail;
using bench::LargeFile;

constexpr int kRuns = 3;
constexpr std::int64_t kSize = std::int64_t{100} << 20;
constexpr std::size_t kBuffer = std::size_t{1} << 20;

double mb(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

// Seconds from the open to the last byte read.
double coldRead(bench::BenchMount& mount, std::vector<char>& buffer) {
  mount.dropCache();
  mount.remount();
  const std::filesystem::path file = mount.mountPoint() / "Downloads" / LargeFile::name;
  const auto start = Clock::now();
  const bench::FileDescriptor fd(file, O_RDONLY);
  const std::int64_t read = bench::readToEnd(fd.get(), buffer);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (read != kSize) fail("short read through the mount");
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::LargeFileBench setup(argc, argv, kSize);
    const std::filesystem::path downloads = setup.scratch.path() / "downloads";
    std::filesystem::create_directories(downloads);
    const std::string expected = ContentHasher::sha256(setup.content);

    const bench::ClientStack client(setup.service.info());
    bench::seedLargeFileMirror(SyncDatabase(SyncDatabase::appGroupURL()), kSize);
    bench::BenchMount mount(setup.scratch.path(),
                            extension::ExtensionServices{client.environment, client.secure, client.session,
                                                         [] { return std::make_shared<test::ManualPathMonitor>(); },
                                                         {}},
                            {LargeFile::quivel, "Acme"});
    mount.remount();
    if (ContentHasher::sha256(mount.mountPoint() / "Downloads" / LargeFile::name) != expected) {
      fail("the mount read other bytes");
    }
    const url::URL address = bench::hydrationAddress(*client.api);

    std::vector<char> buffer(kBuffer);
    double plainBest = 1e300, mountBest = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      plainBest = std::min(plainBest, bench::plainGet(address, downloads / "plain.bin", kSize));
      mountBest = std::min(mountBest, coldRead(mount, buffer));
    }

    const double plainRate = mb(kSize) / plainBest;
    const double mountRate = mb(kSize) / mountBest;
    std::printf("cold read of an uncached 100 MiB file over loopback, best of %d runs (MB = 10^6 bytes):\n", kRuns);
    std::printf("  %-48s %8.0f MB/s\n", "plain libcurl GET to a file:", plainRate);
    std::printf("  %-48s %8.0f MB/s  ratio %.2f (goal >= 0.70)\n", "open (whole fetch) and read via the mount:",
                mountRate, mountRate / plainRate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-mount-cold-read: %s\n", e.what());
    status = 1;
  }
  return status;
}
