// mkdir in the mounted workspace while 500 uploads wait in the journal (written, closed and past
// their settle period, going out behind the extension's rate limit): the latency of each of 300
// mkdir calls, p50 and p99, against the same mkdir calls in a folder on the scratch directory's
// disk. A mount's mkdir is journalled before it is answered (safe from a crash of the host; the
// disk is flushed at the caller's fsync), so the same number of 4 KiB appends each followed by
// fdatasync, on the same disk, shows what flushing each entry would cost. The service runs in a
// forked child.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "WritableMount.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using bench::fail;

constexpr int kQueued = 500;
constexpr int kCalls = 300;

// Seconds taken by each mkdir of a new folder under parent.
std::vector<double> mkdirLatencies(const std::filesystem::path& parent) {
  std::filesystem::create_directories(parent);
  std::vector<double> out;
  for (int i = 0; i < kCalls; ++i) {
    const std::string folder = (parent / ("made" + std::to_string(i))).string();
    const auto start = Clock::now();
    if (::mkdir(folder.c_str(), 0755) != 0) fail(bench::systemError("mkdir " + folder));
    out.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::WritableMount setup(argc, argv);
    auto mount = setup.mount(setup.scratch.path() / "mounted");
    const std::filesystem::path design = mount->mountPoint() / bench::WritableMount::workspace;
    bench::writeSmallTree(design / "queued", 10, kQueued / 10);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past the settle period: all due
    const auto& replica = mount->domain().replica();
    const std::size_t queuedBefore = replica.stagedWrites().size();

    const auto local = mkdirLatencies(setup.scratch.path() / "local");
    const auto synced = bench::syncLatencies(setup.scratch.path() / "sync", kCalls);
    const auto mounted = mkdirLatencies(design / "made");
    const std::size_t queuedAfter = replica.stagedWrites().size();

    const double localP99 = bench::quantile(local, 0.99), mountP99 = bench::quantile(mounted, 0.99);
    std::printf("%d mkdir calls while uploads wait (%zu queued before, %zu after):\n", kCalls, queuedBefore,
                queuedAfter);
    std::printf("  %-34s p50 %7.3f ms  p99 %7.3f ms\n", "on the local disk:", bench::quantile(local, 0.5) * 1e3,
                localP99 * 1e3);
    std::printf("  %-34s p50 %7.3f ms  p99 %7.3f ms (were each entry flushed)\n",
                "a 4 KiB append and fdatasync there:", bench::quantile(synced, 0.5) * 1e3,
                bench::quantile(synced, 0.99) * 1e3);
    std::printf("  %-34s p50 %7.3f ms  p99 %7.3f ms (goal p99 at most 10 ms)  p99 ratio %.1f\n",
                "in the mount:", bench::quantile(mounted, 0.5) * 1e3, mountP99 * 1e3, mountP99 / localP99);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-mount-mkdir: %s\n", e.what());
    status = 1;
  }
  return status;
}
