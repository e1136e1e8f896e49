// The root listing of a domain of 110,000 items: the kit's workspaces() against the same rows read
// through the parent index with a plain SQLite prepared statement, and beside them a scan of the
// domain filtered on the entity, which reads the same rows the slow way. Each figure is the median
// of many runs; the bench fails when the kit's rows differ from the scan's.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MirrorSeed.h"
#include "ScratchDirectory.h"
#include "kit/sync/SyncDatabase.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 110'000;
constexpr int kRuns = 200;
constexpr const char* kDomain = "quivel-7d8e9f";

double medianMs(const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// A plain connection that steps through a query's rows, reading every column.
class RawQuery {
 public:
  RawQuery(const std::filesystem::path& path, const char* sql) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("raw query: ") + sqlite3_errmsg(db_));
    }
  }
  ~RawQuery() {
    sqlite3_finalize(stmt_);
    sqlite3_close_v2(db_);
  }
  RawQuery(const RawQuery&) = delete;
  RawQuery& operator=(const RawQuery&) = delete;

  // The first column of each row.
  std::vector<std::string> run() {
    std::vector<std::string> ids;
    sqlite3_bind_text(stmt_, 1, kDomain, -1, SQLITE_STATIC);
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
      for (int c = 1; c < sqlite3_column_count(stmt_); ++c) sqlite3_column_text(stmt_, c);
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0)));
    }
    sqlite3_reset(stmt_);
    return ids;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::ScratchDirectory scratch(argc, argv);
  const auto path = scratch.path() / "SyncDatabase.sqlite";
  int status = 0;
  try {
    const SyncDatabase db(path);
    bench::seed(db, bench::plausibleMirror(kItems, kDomain));

    RawQuery indexed(path, "SELECT * FROM items WHERE domain_id = ? AND parent_id IS NULL ORDER BY name");
    RawQuery scan(path, "SELECT * FROM items WHERE domain_id = ? AND entity = 'workspace' ORDER BY name");
    std::vector<std::string> kitIds;
    for (const auto& w : db.workspaces(kDomain)) kitIds.push_back(w.id);
    if (kitIds != scan.run() || kitIds.size() != static_cast<std::size_t>(bench::MirrorShape::workspaces)) {
      throw std::runtime_error("the kit's workspaces differ from the scan's");
    }

    const double kit = medianMs([&] { db.workspaces(kDomain); });
    const double raw = medianMs([&] { indexed.run(); });
    const double scanned = medianMs([&] { scan.run(); });
    std::printf("workspaces of a domain of %d items: kit %.3f ms; raw SQLite by the parent index %.3f ms; ratio %.2f\n",
                kItems, kit, raw, kit / raw);
    std::printf("the same rows by a scan of the domain: %.3f ms\n", scanned);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-workspace-listing: %s\n", e.what());
    status = 1;
  }
  return status;
}
