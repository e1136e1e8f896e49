/*
 * Seeds workspace w1 in domain q1 on both service and mirror and builds WriteBackService on the
 * fixture's client and session. Its helpers write a content file, create a file through write-back
 * and make patterned bytes. Members initialize in declaration order, so the directory exists
 * before the database opens in it.
 */
#pragma once

// A signed-in client stack against the loopback service, a mirror database file holding one
// workspace, and a write-back service over both.

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/writeback/WriteBackService.h"
#include "testing/ClientStack.h"

namespace orvane::test {

inline constexpr std::int64_t kPart = 1024;

struct WriteBackFixture : test::NetworkFixture {
  WriteBackFixture() : NetworkFixture(100000) {
    service.addWorkspace("q1", "w1", "Design");
    db->upsert({workspace()});
  }
  // Removes the directory, database file included.
  ~WriteBackFixture() { std::filesystem::remove_all(dir); }

  SyncItem workspace() const {
    SyncItem w;
    w.id = "w1";
    w.domainId = "q1";
    w.entity = "workspace";
    w.name = w.finderName = "Design";
    w.remoteUpdatedAt = w.createdAt = "t";
    return w;
  }
  // Each call truncates and rewrites the same path, so only the latest content exists.
  std::filesystem::path file(const std::string& content) const {
    std::ofstream(dir / "contents", std::ios::binary | std::ios::trunc) << content;
    return dir / "contents";
  }
  // Creates under template id tpl-1 in w1, passing 4 * kPart and kPart as createFile's two size
  // arguments.
  SyncItem create(const std::string& name, const std::string& content, std::stop_token stop = {},
                  progress::Progress* progress = nullptr) {
    return writeBack.createFile("tpl-1", name, file(content), workspace(), "q1", progress, 4 * kPart, kPart, stop);
  }

  // Named by process id alone and emptied first, so leftovers of an earlier run with the same id
  // are gone.
  static std::filesystem::path freshDirectory() {
    auto d = std::filesystem::temp_directory_path() / ("orvane-wb-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }

  std::filesystem::path dir = freshDirectory();
  std::shared_ptr<SyncDatabase> db = std::make_shared<SyncDatabase>(dir / "SyncDatabase.sqlite");
  // The aliasing constructor with an empty owner gives a non-owning pointer to client, valid only
  // while the fixture lives.
  std::shared_ptr<const APIClient> api{std::shared_ptr<const APIClient>(), &client};
  WriteBackService writeBack{api, db, S3Uploader(session)};
};

// Byte i is seed + i % 23, so the pattern repeats every 23 bytes.
inline std::string bytes(std::size_t n, char seed = 'a') {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i % 23);
  return out;
}

}  // namespace orvane::test
