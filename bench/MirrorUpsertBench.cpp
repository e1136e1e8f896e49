// Upserts 100,000 mirror items in pages of 500 through the kit, then inserts the same rows into an
// identical schema with plain SQLite prepared statements, and prints both rates and their ratio.
// The raw path is the floor the kit's upsert (a read and a write per item) is measured against.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "RawItemInsert.h"
#include "ScratchDirectory.h"
#include "kit/sync/SyncDatabase.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100'000;
constexpr int kPage = 500;

// A plausible mirror: a few workspaces, folders under them and files under the folders.
std::vector<SyncItem> makeItems() {
  std::vector<SyncItem> items;
  items.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    SyncItem s;
    s.id = "item-" + std::to_string(i) + "-5f0c6a2e-8d1b-4c1f-9e3a-b7d2c4e6f801";
    s.domainId = "quivel-7d8e9f";
    s.remoteUpdatedAt = "2026-02-14T10:20:30.123Z";
    s.createdAt = "2026-01-02T03:04:05.678Z";
    if (i < 10) {
      s.entity = "workspace";
      s.name = "Workspace " + std::to_string(i);
    } else if (i < 1000) {
      s.entity = "folder";
      s.parentId = items[static_cast<std::size_t>(i % 10)].id;
      s.name = "Folder " + std::to_string(i);
    } else {
      s.entity = "file";
      s.parentId = items[static_cast<std::size_t>(10 + i % 990)].id;
      s.fileType = "regular";
      s.name = "Document " + std::to_string(i) + ".pdf";
      s.size = 1024.0 * (i % 977);
      s.mime = "application/pdf";
      s.extension = "pdf";
      s.activeVersionId = "version-" + std::to_string(i);
      s.status = "ready";
      s.thumbnailKey = "thumbs/" + std::to_string(i) + ".jpg";
    }
    s.finderName = s.name;
    items.push_back(std::move(s));
  }
  return items;
}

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
    const std::vector<SyncItem> items = makeItems();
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
