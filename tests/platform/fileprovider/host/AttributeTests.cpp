/*
 * Table tests for two pure mappings. fileMode maps an item's capabilities, and whether it is a
 * folder, to a stat mode. itemStatus maps an item's cache, staging, transfer, conflict and error
 * state to the status text shown for it. Each row is traced by its name or status, so a failing
 * row can be identified.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fileprovider/host/FileMode.h"
#include "platform/fileprovider/host/ItemStatus.h"

namespace orvane::fileprovider::host {
namespace {

TEST(FileMode, FromCapabilities) {
  struct Case {
    const char* name;
    std::uint64_t capabilities;
    bool isFolder;
    mode_t mode;
  };
  // A folder gets the directory type and a file the regular type; with capabilities 0 only the
  // type bits are left.
  const Case cases[] = {
      {"root: listing only", 1, true, S_IFDIR | 0555},
      {"workspace: listing and adding", 3, true, S_IFDIR | 0755},
      {"folder: everything", 63, true, S_IFDIR | 0755},
      {"regular file", 63, false, S_IFREG | 0644},
      {"canvas or link: no writing", 61, false, S_IFREG | 0444},
      {"nothing allowed", 0, false, S_IFREG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileMode(ItemCapabilities(c.capabilities), c.isFolder), c.mode);
  }
}

TEST(ItemStatus, Precedence) {
  struct Case {
    std::string status;
    bool cached = false;
    std::optional<StagedState> staged{};
    bool downloading = false;
    bool uploading = false;
    bool conflict = false;
    const char* error = nullptr;
    bool localOnly = false;
  };
  // Rows rely on aggregate order, and unlisted fields keep their defaults. Read together they fix
  // precedence: local-only over everything, an upload in progress over an error, an error (shown
  // with its message) over conflict, conflict over a pending stage, a pending stage over a
  // download, and a download over cached.
  const Case cases[] = {
      {"cloud"},
      {"cached", true},
      {"downloading", true, {}, true},
      {"pending", true, StagedState::pending, true},
      {"uploading", false, StagedState::sending},
      {"uploading", false, {}, false, true},
      {"conflict", false, StagedState::pending, false, false, true},
      {"error: quota exceeded", false, {}, false, false, true, "quota exceeded"},
      {"uploading", false, StagedState::sending, false, false, false, "quota exceeded"},
      {"local-only", false, StagedState::pending, false, true, false, "x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    StatusInputs in;
    in.cached = c.cached;
    in.staged = c.staged;
    in.downloading = c.downloading;
    in.uploading = c.uploading;
    in.conflict = c.conflict;
    if (c.error) in.lastError = c.error;
    in.localOnly = c.localOnly;
    EXPECT_EQ(itemStatus(in), c.status);
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host
