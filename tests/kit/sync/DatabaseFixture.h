#pragma once

// A mirror database file in a fresh temporary directory, with a clock the test moves.

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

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

}  // namespace orvane::test
