#pragma once

// The domain really mounted, over the extension and the loopback service. Kernel timeouts are an
// hour, so whatever the mount shows after a change reached it through invalidation. Time is a
// stepped clock: the settle period and the probe interval pass only when a test advances it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <set>

#include "fileprovider/KeepLocalNames.h"
#include "fileprovider/OrvaneItem.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"
#include "tests/fileprovider/ExtensionFixture.h"
#include "testing/SteppedContinuousClock.h"
#include "tests/fileprovider/host/MountFiles.h"

namespace orvane::test {

namespace fp = fileprovider;
namespace fs = std::filesystem;

inline constexpr auto kLimit = std::chrono::seconds(30);

inline std::string itemStatus(const fs::path& file) {
  char value[256] = {};
  const auto size = ::getxattr(file.c_str(), "user.orvane.status", value, sizeof value);
  return size < 0 ? "errno " + std::to_string(errno) : std::string(value, static_cast<std::size_t>(size));
}

// errno of a call that returns -1 on failure; 0 when it succeeded.
inline int errnoOf(const std::function<int()>& call) {
  errno = 0;
  return call() < 0 ? errno : 0;
}

inline int openFails(const fs::path& file, int flags = O_RDONLY) {
  return errnoOf([&] {
    const int fd = ::open(file.c_str(), flags);
    if (fd >= 0) ::close(fd);
    return fd;
  });
}

inline std::size_t downloads(const testing::FakeService& service) {
  std::size_t n = 0;
  for (const auto& r : service.requests()) n += r.path.starts_with("/download/");
  return n;
}

inline SyncItem fileRow(std::string id, std::string parent, std::string name, std::string version, double size) {
  SyncItem s = row(std::move(id), std::move(parent), "file", name);
  s.extension = "txt";
  s.activeVersionId = std::move(version);
  s.size = size;
  return s;
}

// Workspace "Design" holding folder "Docs" (with "note.txt") and the files "report.txt" ("hello")
// and "old.txt", on the service and in the mirror; mount() mounts the domain at <home>/mnt.
class MountedDomainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = fp::host::FuseSession::unavailableReason()) GTEST_SKIP() << "FUSE cannot mount here: " << *reason;
    f.service.addWorkspace("q1", "w1", "Design");
    f.service.addFolder("q1", "w1", std::nullopt, "d1", "Docs");
    f.service.addFile("q1", "w1", std::nullopt, "f1", "report", testing::FileOptions{"txt", "regular", "text/plain", 5, "v1"});
    f.service.setVersionBytes("f1", "v1", "hello");
    f.service.addFile("q1", "w1", std::nullopt, "f3", "old", testing::FileOptions{"txt", "regular", "text/plain", 3, "v1"});
    f.service.setVersionBytes("f3", "v1", "old");
    f.service.addFile("q1", "w1", "d1", "f4", "note", testing::FileOptions{"txt", "regular", "text/plain", 1, "v1"});
    db->upsert({row("w1", std::nullopt, "workspace", "Design"), row("d1", "w1", "folder", "Docs"),
                fileRow("f1", "w1", "report.txt", "v1", 5), fileRow("f3", "w1", "old.txt", "v1", 3),
                fileRow("f4", "d1", "note.txt", "v1", 1)});
    db->setCursor(ExtensionFixture::domain, "c1");
    f.start();
    fs::create_directories(mnt);
  }

  void mount(std::chrono::milliseconds namespaceTimeLimit = std::chrono::seconds(60),
             std::chrono::milliseconds contentTimeLimit = std::chrono::seconds(20)) {
    fp::host::MountedDomainSettings s;
    s.namespaceTimeLimit = namespaceTimeLimit;
    s.contentTimeLimit = contentTimeLimit;
    s.replicaFile = f.home.path() / "FileProvider/q1/replica.sqlite";
    s.stagingFolder = f.home.path() / "FileProvider/q1/staging";
    s.cacheFolder = f.home.path() / "Caches/FileProvider/q1";
    s.entryTimeout = s.attributeTimeout = std::chrono::hours(1);
    s.clock = clock;
    s.conflictDecoration = extension::conflictDecoration;
    s.keepLocal = keepLocal;
    s.keptFolder = f.home.path() / "kept";
    s.keptAside = [this](const fs::path& kept) {
      std::lock_guard lock(toldMutex);
      told.push_back(kept);
    };
    domain = std::make_unique<fp::host::MountedDomain>(extensionForMount(), s);
    domain->mount(mnt, "orvane:q1");
    ASSERT_TRUE(domain->waitUntilCurrent(kLimit));
  }

  // Waits until the host has had the release of every file the test closed. The kernel sends it
  // after close() returned; a host stopped or killed before it would find the file still open.
  void waitForReleases() {
    auto released = std::make_shared<std::promise<void>>();
    auto done = released->get_future();
    if (domain->whenNoneOpenForWriting([released] { released->set_value(); })) {
      ASSERT_EQ(done.wait_for(kLimit), std::future_status::ready) << "a file stayed open for writing";
    }
  }
  // Stops the host as the user would after closing their files.
  void stopOnceReleased() {
    ASSERT_NO_FATAL_FAILURE(waitForReleases());
    domain.reset();
  }

  // What the next mount's host calls: the extension itself, unless a test stands between.
  virtual std::shared_ptr<fp::ReplicatedExtension> extensionForMount() { return f.host.extension(ExtensionFixture::domain); }

  // The service's rate limit is not what these tests are about: its clock runs a hundred times
  // faster, so a tool's few hundred requests are not spread over minutes.
  ExtensionFixture f{[](extension::ExtensionServices& services) {
    services.rateLimiterClock = [] {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      return std::chrono::steady_clock::time_point(now * 100);
    };
  }};
  // The names the mount never sends; a test may stand between, to see what the write path asks.
  std::function<bool(std::string_view name)> keepLocal = extension::isKeepLocalName;
  std::shared_ptr<SyncDatabase> db = f.openDatabase();
  std::shared_ptr<SteppedContinuousClock> clock = std::make_shared<SteppedContinuousClock>();
  fs::path mnt = f.home.path() / "mnt";
  fs::path design = mnt / "Design";
  std::mutex toldMutex;  // guards told
  std::vector<fs::path> told;  // what the mount said it put in the recovery folder
  std::unique_ptr<fp::host::MountedDomain> domain;  // last: unmounted first
};

}  // namespace orvane::test
