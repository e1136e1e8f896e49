// Stages one dropped folder of 10,000 small files in nested subfolders through the Transfer model,
// from stage() until the model's items hold every row (walked, written to a real database file
// and read back), with a mount lookup that answers at once. Against it: a raw recursive walk of
// the same tree reading each entry's type and size, in the same run with a warm cache. Prints
// the best of several rounds of each and their ratio (goal: at most 3), and for scale plain
// SQLite writing and reading back rows of the same shape.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "ScratchDirectory.h"
#include "app/transfer/TransferModel.h"
#include "kit/sync/SyncDatabase.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// 10 × 10 × 100 = 10,000 files, laid out as root/album-a/day-b/IMG_f.jpg.
constexpr int kOuter = 10, kInner = 10, kFiles = 100;  // 10,000 files, two folder levels deep
constexpr int kRounds = 5;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void makeTree(const fs::path& root) {
  for (int a = 0; a < kOuter; ++a)
    for (int b = 0; b < kInner; ++b) {
      const fs::path folder = root / ("album-" + std::to_string(a)) / ("day-" + std::to_string(b));
      fs::create_directories(folder);
      // Each file holds only "photo f", a few bytes. The temporary stream is closed at the end of
      // the statement.
      for (int f = 0; f < kFiles; ++f) std::ofstream(folder / ("IMG_" + std::to_string(f) + ".jpg")) << "photo " << f;
    }
}

// The floor: every entry's own type and size, nothing else.
std::int64_t rawWalk(int parent, const char* name) {
  // Opens relative to the parent's descriptor. O_NOFOLLOW keeps a symlinked folder from being
  // entered. A folder that cannot be opened counts 0 files.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  std::int64_t files = 0;
  std::vector<std::string> folders;
  while (const dirent* e = ::readdir(dir)) {
    // Skips every name beginning with a dot, which covers "." and ".." as well as hidden entries.
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW examines the entry itself, so a symlink counts as neither a folder nor a
    // file.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) folders.emplace_back(e->d_name);
    // The size test makes the walk read the size as well as the type.
    if (S_ISREG(st.st_mode) && st.st_size >= 0) ++files;
  }
  // Subfolders are walked after the listing is done, with this folder's descriptor as their
  // parent, while dir is still open.
  for (const auto& folder : folders) files += rawWalk(fd, folder.c_str());
  ::closedir(dir);
  return files;
}

double timeRawWalk(const fs::path& root) {
  const auto start = Clock::now();
  // AT_FDCWD makes a relative root resolve against the working directory.
  const std::int64_t files = rawWalk(AT_FDCWD, root.c_str());
  const auto elapsed = Clock::now() - start;
  // Any count other than 10,000 throws, so a partial walk never gets timed as a result.
  if (files != kOuter * kInner * kFiles) throw std::runtime_error("raw walk found " + std::to_string(files));
  return milliseconds(elapsed);
}

// For scale, not the goal: plain SQLite writing 10,000 rows of the drafts' item shape into a fresh
// file in one transaction, then reading them back.
double timeRawRows(const fs::path& databasePath) {
  sqlite3* db = nullptr;
  if (sqlite3_open(databasePath.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open raw database");
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; CREATE TABLE items (id TEXT PRIMARY KEY, draft_id TEXT NOT NULL, kind TEXT "
               "NOT NULL, local_path TEXT, relative_path TEXT, orvane_id TEXT, name TEXT NOT NULL, size REAL, state "
               "TEXT NOT NULL, uploaded_file_id TEXT, uploaded_key TEXT); CREATE INDEX items_draft ON items (draft_id);",
               nullptr, nullptr, nullptr);
  const auto start = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Six placeholders, with kind and state fixed as literals, fill the 11 columns.
  sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?,?,'local',?,?,NULL,?,?,'pending',NULL,NULL)", -1, &insert, nullptr);
  for (int i = 0; i < kOuter * kInner * kFiles; ++i) {
    char id[40];
    // The last group is i in hex, so ids never repeat: i = 26 gives a final group of 00000000001A.
    // The first group comes from unsigned multiplication, which wraps.
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", i * 2654435761u, i);
    // i = 1234 gives Photos/album-1/day-2/IMG_34.jpg, which matches the tree makeTree builds.
    const std::string rel = "Photos/album-" + std::to_string(i / 1000) + "/day-" + std::to_string(i / 100 % 10) +
                            "/IMG_" + std::to_string(i % 100) + ".jpg";
    const std::string path = "/tmp/drop/" + rel;
    // TRANSIENT makes SQLite copy these buffers, which change on each iteration. The literals
    // below can be STATIC.
    sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, "DRAFT", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, rel.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, "IMG.jpg", -1, SQLITE_STATIC);
    sqlite3_bind_double(insert, 6, 8);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM items WHERE draft_id = 'DRAFT' ORDER BY rowid", -1, &read, nullptr);
  std::vector<std::string> rows;
  // Reads back every column as text. NULL columns return no pointer and are skipped.
  while (sqlite3_step(read) == SQLITE_ROW)
    for (int c = 0; c < 11; ++c)
      if (const auto* text = sqlite3_column_text(read, c)) rows.emplace_back(reinterpret_cast<const char*>(text));
  sqlite3_finalize(read);
  // The time covers the inserts and the read-back, but not schema creation or close.
  const auto elapsed = Clock::now() - start;
  sqlite3_close(db);
  return milliseconds(elapsed);
}

double timeStaging(const fs::path& root, const fs::path& databasePath) {
  // Shared with the model through its database callback, so the rows can be counted afterwards.
  auto database = std::make_shared<SyncDatabase>(databasePath);
  app::TransferModel model(
      [] { return std::shared_ptr<const TransferServicing>(); },
      [database]() -> std::shared_ptr<const SyncDatabase> { return database; },
      [] { return std::vector<std::string>{"quivel-7d8e9f"}; }, [] { return *url::URL::parse("https://orvane.example"); },
      [] { return false; }, [] { return std::shared_ptr<app::TransferNotifying>(); },
      TransferTargetStore(defaults::UserDefaults(databasePath.parent_path() / "group.json")), app::AppClock::system(),
      [](const std::string&) {}, [](const fs::path&, auto completion) { completion(std::nullopt, std::nullopt); });
  const std::size_t expected = kOuter * kInner * kFiles;
  QEventLoop loop;
  const auto start = Clock::now();
  model.stage({root}, app::TransferStageSource::panel);
  while (model.items().size() < expected) loop.processEvents(QEventLoop::WaitForMoreEvents);
  const auto elapsed = Clock::now() - start;
  // Also requires every row in the database file, not only in the model's items.
  if (database->draftItems(model.draft()->id).size() != expected) throw std::runtime_error("rows missing");
  return milliseconds(elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // A directory given on the command line is kept, so a tree made in an earlier run is reused.
  const bench::ScratchDirectory scratch(argc, argv);
  int status = 0;
  try {
    const fs::path root = scratch.path() / "Photos";
    if (!fs::exists(root)) makeTree(root);
    // The first walk's time is discarded. It only brings the tree into the cache.
    timeRawWalk(root);  // warms the cache
    std::vector<double> staged, raw, rawRows;
    for (int round = 0; round < kRounds; ++round) {
      // Each round gets its own folder, so staging always starts on a fresh database file.
      const fs::path database = scratch.path() / ("round-" + std::to_string(round)) / "SyncDatabase.sqlite";
      fs::create_directories(database.parent_path());
      raw.push_back(timeRawWalk(root));
      staged.push_back(timeStaging(root, database));
      rawRows.push_back(timeRawRows(database.parent_path() / "raw.sqlite"));
    }
    // Each figure is the minimum of its rounds, not the median.
    const double bestStaged = *std::min_element(staged.begin(), staged.end());
    const double bestRaw = *std::min_element(raw.begin(), raw.end());
    const double bestRows = *std::min_element(rawRows.begin(), rawRows.end());
    std::printf("stage 10,000 files into a draft: %.1f ms; raw walk reading type and size: %.1f ms; ratio %.2f "
                "(goal <= 3)\n",
                bestStaged, bestRaw, bestStaged / bestRaw);
    std::printf("for scale: plain SQLite writing and reading back the same 10,000 rows: %.1f ms; walk plus rows: "
                "%.1f ms; ratio to that %.2f\n",
                bestRows, bestRaw + bestRows, bestStaged / (bestRaw + bestRows));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-transfer-staging: %s\n", e.what());
    status = 1;
  }
  return status;
}
