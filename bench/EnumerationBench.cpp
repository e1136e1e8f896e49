// Lists a folder of 10,000 files through the extension, driven by the test host as the system
// drives it (rows read, names disambiguated and put in the file manager's order, items handed
// over in batches), then runs the raw SELECT of the same rows with plain SQLite, reading every
// column. Prints the best of several runs of each and their ratio.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "MirrorSeed.h"
#include "ScratchDirectory.h"
#include "fileprovider/FileProviderExtension.h"
#include "platform/fileprovider/host/TestHost.h"
#include "testing/ManualPathMonitor.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10'000;
// Each path runs seven times, alternating with the other, and each keeps its best run.
constexpr int kRuns = 7;
// The seed, the host and the raw SELECT all use these two ids, so that they read the same rows.
constexpr const char* kDomain = "quivel-7d8e9f";
constexpr const char* kFolder = "folder-1";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times the prepare, bind, step and the copy of every column into strings, but not opening or
// closing the database; sets rows to the number of rows read.
double rawSelect(const std::filesystem::path& path, std::size_t& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot open the database");
  }
  sqlite3_stmt* s = nullptr;
  const auto start = Clock::now();
  sqlite3_prepare_v2(db, "SELECT * FROM items WHERE domain_id = ? AND parent_id = ? ORDER BY name", -1, &s, nullptr);
  // SQLITE_STATIC is enough here because both ids are string literals that live for the whole
  // program.
  sqlite3_bind_text(s, 1, kDomain, -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 2, kFolder, -1, SQLITE_STATIC);
  std::vector<std::vector<std::string>> table;
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::vector<std::string> columns;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      // A NULL column yields a null pointer, which is stored as an empty string.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
      columns.emplace_back(text ? text : "");
    }
    table.push_back(std::move(columns));
  }
  sqlite3_finalize(s);
  // Stops the clock after finalize, so the close is left out of the time.
  const double elapsed = seconds(Clock::now() - start);
  sqlite3_close(db);
  rows = table.size();
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::ScratchDirectory scratch(argc, argv);
  ::setenv("ORVANE_HOME", scratch.path().c_str(), 1);
  int status = 0;
  try {
    const auto path = SyncDatabase::appGroupURL();
    // Some names repeat, so the listing disambiguates too.
    bench::seedOneFolder(SyncDatabase(path), kDomain, kFolder, kFiles, 9'000);

    const auto api = *url::URL::parse("http://127.0.0.1:9/api");
    auto process = std::make_shared<extension::ExtensionProcess>(extension::ExtensionServices{
        OrvaneEnvironment::custom(api, *url::URL::parse("http://127.0.0.1:9")),
        std::make_shared<keychain::InMemorySecureStore>(), std::make_shared<http::URLSession>(),
        [] { return std::make_shared<test::ManualPathMonitor>(); }, {}});
    fileprovider::host::TestHost host(scratch.path() / "host", extension::extensionFactory(process));
    host.addDomain({kDomain, "Acme"});

    // Starts far above any real time, so the first run always replaces it.
    double extensionBest = 1e9, rawBest = 1e9;
    std::size_t listed = 0, selected = 0;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = Clock::now();
      auto listing = host.enumerateItems(kDomain, kFolder);
      // Only the enumeration is timed; its error is checked after the clock stops.
      extensionBest = std::min(extensionBest, seconds(Clock::now() - start));
      if (listing.error) throw std::runtime_error("the listing failed");
      listed = listing.items.size();
      rawBest = std::min(rawBest, rawSelect(path, selected));
    }
    // Compares the counts of the last run only.
    if (listed != selected) throw std::runtime_error("the listing and the SELECT disagree");
    // The ratio is the listing's time over the SELECT's, so 6 ms against 2 ms prints 3.00.
    std::printf("enumerate %zu items through the test host: %.2f ms; raw SELECT of the same rows: %.2f ms; "
                "ratio %.2f (goal at most 3)\n",
                listed, extensionBest * 1e3, rawBest * 1e3, extensionBest / rawBest);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-enumeration: %s\n", e.what());
    status = 1;
  }
  return status;
}
