// A host restart with 1,000 files waiting in the journal (1,000 new files in 50 new folders,
// nothing of it sent: the workspace was mounted with the service holding still): the time from
// the new host's start until the mount is attached and `ls` of the pending folders answers, against
// the same restart of a domain whose journal is empty. Best of several runs; the service runs in a
// forked child.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "WritableMount.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using bench::fail;

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 20;
constexpr int kRuns = 5;

std::size_t entries(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Seconds from the start of the new host until ls of folder lists expected entries.
double restartUntilListed(bench::BenchMount& mount, const std::filesystem::path& folder, std::size_t expected) {
  mount.stop();
  const auto start = Clock::now();
  mount.restart();
  const std::size_t listed = entries(folder);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (listed != expected) fail("ls listed " + std::to_string(listed) + " entries of " + folder.string());
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::WritableMount setup(argc, argv);
    auto pending = setup.mount(setup.scratch.path() / "pending");
    auto empty = setup.mount(setup.scratch.path() / "empty");
    const std::filesystem::path work = pending->mountPoint() / bench::WritableMount::workspace / "work";
    bench::writeSmallTree(work, kFolders, kFilesPerFolder);
    const auto& journal = pending->domain().replica();
    const std::size_t journalled = journal.stagedWrites().size() + journal.namespaceOps().size();

    double pendingBest = 1e300, emptyBest = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      pendingBest = std::min(pendingBest, restartUntilListed(*pending, work, kFolders));
      emptyBest = std::min(emptyBest, restartUntilListed(*empty, empty->mountPoint() / bench::WritableMount::workspace, 0));
    }
    const auto& after = pending->domain().replica();
    std::printf("host restart until mounted and ls answers, best of %d runs:\n", kRuns);
    std::printf("  %-44s %8.1f ms\n", "with an empty journal:", emptyBest * 1e3);
    std::printf("  %-44s %8.1f ms  ratio %.2f (goal: at most 1 s)\n", "with the journal pending:",
                pendingBest * 1e3, pendingBest / emptyBest);
    std::printf("  (%zu entries journalled at the first restart, %zu at the last)\n", journalled,
                after.stagedWrites().size() + after.namespaceOps().size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-mount-restart: %s\n", e.what());
    status = 1;
  }
  return status;
}
