// Ingests 100,000 change-feed events in pages of 500 through the kit's feed ingest, then inserts
// the rows those events describe into an identical schema with plain SQLite prepared statements,
// and prints both rates and their ratio.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RawItemInsert.h"
#include "ScratchDirectory.h"
#include "kit/sync/FeedIngestor.h"
#include "kit/sync/SyncItemMapper.h"
#include "platform/json/JSON.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

// 100,000 events in pages of 500 gives 200 apply calls.
constexpr int kEvents = 100'000;
constexpr std::size_t kPage = 500;
constexpr const char* kDomain = "quivel-7d8e9f";

// Builds ids from the kind, the index and a fixed suffix, so each index yields one stable id per
// kind.
std::string id(const char* kind, int i) { return std::string(kind) + "-" + std::to_string(i) + "-5f0c6a2e8d1b"; }

std::string stamp(int i) {
  char buffer[32];
  // Example: i = 61234 gives minutes 1, seconds 1 and milliseconds 234. Below 3,600,000 events the
  // stamps rise with i.
  std::snprintf(buffer, sizeof buffer, "2026-02-14T10:%02d:%02d.%03dZ", (i / 60000) % 60, (i / 1000) % 60, i % 1000);
  return buffer;
}

SyncFeedEventDTO event(const char* entity, const std::string& entityId, json::Value payload, int i) {
  SyncFeedEventDTO e;
  e.id = "event-" + std::to_string(i);
  e.entity = entity;
  e.entityId = entityId;
  e.event = "created";
  // The payload is converted to JSONValue through json::decode.
  e.payload = json::decode<JSONValue>(payload);
  e.createdAt = stamp(i);
  return e;
}

// Ten workspaces, 990 folders under them and files under the folders, parents first, as a
// feed that starts from an empty mirror delivers them.
std::vector<SyncFeedEventDTO> makeEvents() {
  std::vector<SyncFeedEventDTO> events;
  events.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    const json::Value common{{"quivel_id", "q"}, {"created_by_id", "u1"}, {"created_at", "2026-01-02T03:04:05.678Z"},
                             {"updated_at", stamp(i)}};
    // Indices 0 to 9 are workspaces, 10 to 999 are the 990 folders, and the remaining 99,000 are
    // files. Every parent precedes its children.
    if (i < 10) {
      json::Value w = common;
      w.update({{"id", id("workspace", i)}, {"name", "Workspace " + std::to_string(i)}, {"description", ""},
                {"order", i}, {"pinned", false}, {"show_files", true}, {"show_boards", true}});
      events.push_back(event("workspace", id("workspace", i), w, i));
    } else if (i < 1000) {
      json::Value f = common;
      f.update({{"id", id("folder", i)}, {"name", "Folder " + std::to_string(i)},
                {"workspace_id", id("workspace", i % 10)}, {"order", i}});
      events.push_back(event("folder", id("folder", i), f, i));
    } else {
      // Files spread over folders 10 to 999. The workspace comes from the folder's own i % 10, so
      // the file and its folder agree. Example: i = 1000 gives folder 20 and workspace 0.
      const int folder = 10 + i % 990;
      json::Value f = common;
      // Sizes run from 0 to 1024 * 976 bytes.
      f.update({{"id", id("file", i)}, {"file_type", "regular"}, {"name", "Document " + std::to_string(i)},
                {"extension", "pdf"}, {"mime", "application/pdf"}, {"size", 1024 * (i % 977)}, {"status", "ready"},
                {"workspace_id", id("workspace", folder % 10)}, {"folder_id", id("folder", folder)},
                {"active_version_id", "version-" + std::to_string(i)}});
      events.push_back(event("file", id("file", i), f, i));
    }
  }
  return events;
}

std::vector<SyncItem> itemsOf(const std::vector<SyncFeedEventDTO>& events) {
  std::vector<SyncItem> items;
  items.reserve(events.size());
  for (const auto& e : events) {
    // The three conversions are checked independently. An event that matches none adds no item,
    // which makes items.size() the row count used below.
    if (auto w = e.asWorkspace()) items.push_back(SyncItemMapper::item(*w, kDomain));
    if (auto d = e.asFolder()) items.push_back(SyncItemMapper::item(*d, kDomain));
    if (auto f = e.asFile()) items.push_back(SyncItemMapper::item(*f, kDomain));
  }
  return items;
}

double ingest(const std::filesystem::path& path, const std::vector<SyncFeedEventDTO>& events) {
  SyncDatabase db(path);
  db.setCursor(kDomain, "c0");
  FeedIngestor ingestor(db, kDomain);
  // Timing starts after the database is opened and the ingestor built, so only the apply calls are
  // measured.
  const auto start = Clock::now();
  std::int64_t applied = 0;
  for (std::size_t first = 0; first < events.size(); first += kPage) {
    const auto last = std::min(events.size(), first + kPage);
    // Each page is copied into its own vector, so the copying falls inside the timed loop.
    applied += ingestor
                   .apply(std::vector<SyncFeedEventDTO>(events.begin() + static_cast<std::ptrdiff_t>(first),
                                                        events.begin() + static_cast<std::ptrdiff_t>(last)))
                   .appliedCount;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // The count is checked after the clock stops. A short ingest fails the run instead of reporting
  // an inflated rate.
  if (applied != kEvents) throw std::runtime_error("the ingest applied " + std::to_string(applied) + " events");
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::ScratchDirectory scratch(argc, argv);
  const std::filesystem::path& directory = scratch.path();
  int status = 0;
  try {
    const std::vector<SyncFeedEventDTO> events = makeEvents();
    const std::vector<SyncItem> items = itemsOf(events);
    const double kit = ingest(directory / "kit.sqlite", events);
    // The raw insert uses the same page size, so both sides batch alike.
    const double raw = bench::rawInsert(directory / "raw.sqlite", items, kPage);
    const double kitRate = kEvents / kit;
    // The kit rate is per event and the raw rate is per row. The ratio compares the two directly.
    const double rawRate = static_cast<double>(items.size()) / raw;
    std::printf("kit feed ingest: %.0f events/s; raw SQLite insert: %.0f rows/s; ratio %.2f\n", kitRate, rawRate,
                kitRate / rawRate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-change-ingest: %s\n", e.what());
    status = 1;
  }
  return status;
}
