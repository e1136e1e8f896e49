// Upserts 100,000 mirror items in pages of 500 through the kit, then inserts the same rows into an
// identical schema with plain SQLite prepared statements, and prints both rates and their ratio.
// The raw path is the floor the kit's upsert (a read and a write per item) is measured against.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "MirrorSeed.h"
#include "RawItemInsert.h"
#include "ScratchDirectory.h"
#include "kit/sync/SyncDatabase.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100'000;
constexpr int kPage = 500;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double kitUpsert(const std::filesystem::path& path, const std::vector<SyncItem>& items) {
  SyncDatabase db(path);
  const auto start = Clock::now();
  for (std::size_t first = 0; first < items.size(); first += kPage) {
    const auto last = std::min(items.size(), first + kPage);
    db.upsert(std::vector<SyncItem>(items.begin() + static_cast<std::ptrdiff_t>(first),
                                    items.begin() + static_cast<std::ptrdiff_t>(last)));
  }
  return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::ScratchDirectory scratch(argc, argv);
  const std::filesystem::path& directory = scratch.path();
  int status = 0;
  try {
    const std::vector<SyncItem> items = bench::plausibleMirror(kRows, "quivel-7d8e9f");
    const double kit = kitUpsert(directory / "kit.sqlite", items);
    const double raw = bench::rawInsert(directory / "raw.sqlite", items, kPage);
    const double kitRate = kRows / kit;
    const double rawRate = kRows / raw;
    std::printf("kit upsert: %.0f rows/s; raw SQLite insert: %.0f rows/s; ratio %.2f\n", kitRate, rawRate,
                kitRate / rawRate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-mirror-upsert: %s\n", e.what());
    status = 1;
  }
  return status;
}
