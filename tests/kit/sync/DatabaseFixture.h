#pragma once

// A mirror database file in a fresh temporary directory, with a clock the test moves.

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit/sync/SyncDatabase.h"

namespace orvane::test {

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("orvane-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct DatabaseFixture {
  TemporaryDirectory directory;
  std::filesystem::path path = directory.path() / "SyncDatabase.sqlite";
  // 2026-03-01T09:15:00Z; tests move it.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1772356500)};
  std::unique_ptr<SyncDatabase> db = open();

  std::unique_ptr<SyncDatabase> open() {
    return std::make_unique<SyncDatabase>(path, [this] { return now; });
  }
};

// A live file item with the fields every row needs.
inline SyncItem makeItem(std::string id, std::string domain, std::optional<std::string> parent,
                         std::string entity = "file", std::string name = "") {
  SyncItem s;
  s.id = std::move(id);
  s.domainId = std::move(domain);
  s.parentId = std::move(parent);
  s.entity = std::move(entity);
  s.name = name.empty() ? s.id : std::move(name);
  s.finderName = s.name;
  s.remoteUpdatedAt = "2026-01-01T00:00:00Z";
  s.createdAt = "2026-01-01T00:00:00Z";
  if (s.entity == "file") {
    s.fileType = "regular";
    s.size = 1;
  }
  return s;
}

// Writes item rows as they are, without the merging rules of upsert.
inline void putItems(const SyncDatabase& db, const std::vector<SyncItem>& items) {
  db.write([&](sqlite::Connection& c) {
    for (const auto& item : items) {
      auto& s = c.cached(sqlite::insertOrReplaceSQL<SyncItem>("items"));
      sqlite::bindRecord(s, item);
      s.run();
    }
  });
}

// The integer that a one-row, one-column query gives.
inline std::int64_t scalar(const SyncDatabase& db, const std::string& sql) {
  return db.read([&](sqlite::Connection& c) {
    auto s = c.prepare(sql);
    s.step();
    return s.int64(0);
  });
}

}  // namespace orvane::test
