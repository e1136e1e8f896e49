// The orvane-fileprovider program as the application leaves it to run: its production services
// (the desktop keyring, the real client stack) over the loopback service it is pointed at, a
// filled mirror and a registered domain. Run by run-with-secret-service.sh, which gives the
// program a keyring of its own; elsewhere the tests skip.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "kit/client/KitInfo.h"
#include "kit/client/LoopbackService.h"
#include "kit/client/TokenStore.h"
#include "platform/fileprovider/host/DomainRegistry.h"
#include "platform/fileprovider/host/HostPlaces.h"
#include "platform/fileprovider/host/HostWatch.h"
#include "platform/fileprovider/host/RecoveryNotices.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "platform/keychain/KeychainSecureStore.h"
#include "platform/sqlite/SQLite.h"
#include "testing/ChildProgram.h"
#include "tests/fileprovider/ExtensionFixture.h"
#include "tests/fileprovider/host/MountFiles.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
namespace host = fileprovider::host;

// Quivel "q1" ("Acme") whose workspace "Design" holds "report.txt" ("hello"), on the service and
// in the mirror; the user's tokens in the keyring; the domain registered at <home>/Orvane/Acme.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = host::FuseSession::unavailableReason()) GTEST_SKIP() << "FUSE cannot mount here: " << *reason;
    if (!std::getenv("ORVANE_TEST_SECRET_SERVICE")) GTEST_SKIP() << "no Secret Service (run-with-secret-service.sh)";
    service.addUser("u1", "u1@example.com");
    service.addQuivel("u1", "q1", "Acme", "acme");
    service.addWorkspace("q1", "w1", "Design");
    service.addFile("q1", "w1", std::nullopt, "f1", "report", testing::FileOptions{"txt", "regular", "text/plain", 5, "v1"});
    service.setVersionBytes("f1", "v1", "hello");
    SyncItem report = row("f1", "w1", "file", "report.txt");
    report.extension = "txt";
    report.activeVersionId = "v1";
    report.size = 5;
    SyncDatabase mirror(SyncDatabase::appGroupURL());
    mirror.upsert({row("w1", std::nullopt, "workspace", "Design"), report});
    mirror.setCursor(ExtensionFixture::domain, "c1");
    TokenStore(std::make_shared<keychain::KeychainSecureStore>("app.orvane.desktop",
                                                               std::string(OrvaneIdentifiers::keychainAccessGroup)))
        .save(service.signIn("u1"));
    acme = host::DomainRegistry(places.fileProviderFolder, places.mountsRoot()).add({"q1", "Acme"}).mountFolder;
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "the program wrote:\n" << contents(errors) << "\n";
    while (testing::isMountPoint(acme) && host::detachStaleMount(acme)) {
    }
  }

  std::unique_ptr<testing::ChildProgram> start() {
    return std::make_unique<testing::ChildProgram>(
        std::vector<std::string>{ORVANE_FILEPROVIDER_PROGRAM}, errors,
        std::vector<std::string>{std::string(loopbackServiceVariable) + "=" + service.origin()});
  }

  // Staged writes not yet sent, as the program's journal has them.
  std::int64_t journaled() {
    sqlite::OpenOptions options;
    options.readOnly = true;
    options.busyTimeout = std::chrono::seconds(5);
    auto c = sqlite::Connection::open(places.replicaFolder("q1") / "replica.sqlite", options);
    auto s = c.prepare("SELECT count(*) FROM staged_writes");
    s.step();
    return s.int64(0);
  }

  static std::string status(const fs::path& file) {
    char value[256];
    const ssize_t n = ::getxattr(file.c_str(), "user.orvane.status", value, sizeof value);
    return n < 0 ? "errno " + std::to_string(errno) : std::string(value, static_cast<std::size_t>(n));
  }

  testing::ScratchHome home;
  testing::FakeService service;
  const host::HostPlaces places = *host::HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup);
  const fs::path errors = home.path() / "program-errors.txt";
  fs::path acme;
};

TEST_F(ProgramTest, ServesTheRegisteredDomainAndLeavesNoMountWhenStopped) {
  auto program = start();
  const fs::path report = acme / "Design/report.txt";
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(report); }));
  EXPECT_EQ(names(acme), std::set<std::string>{"Design"});
  EXPECT_EQ(names(acme / "Design"), std::set<std::string>{"report.txt"});
  EXPECT_EQ(contents(report), "hello");

  EXPECT_EQ(program->stop(SIGTERM), 0);
  EXPECT_FALSE(testing::isMountPoint(acme));
}

// A host killed while a file is open for writing: its bytes may be half written, so the next host
// (which detaches the dead mount) never sends them as a version. The file shows them, "interrupted",
// with a copy in the recovery folder; once the user saves it again it is sent, once.
TEST_F(ProgramTest, AnEditOpenWhenTheHostWasKilledIsKeptInterruptedNotSent) {
  auto killed = start();
  const fs::path report = acme / "Design/report.txt";
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(report); }));
  const std::string edit = "edited before the kill";
  const int fd = ::open(report.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << errno;
  ASSERT_EQ(::write(fd, edit.data(), edit.size()), static_cast<ssize_t>(edit.size())) << errno;
  EXPECT_EQ(journaled(), 1);
  EXPECT_EQ(killed->stop(SIGKILL), -SIGKILL);
  ::close(fd);  // on a dead connection
  // Left mounted with nobody serving it.
  ASSERT_TRUE(testing::isMountPoint(acme));
  const int dead = ::open(acme.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_LT(dead, 0);
  ASSERT_EQ(errno, ENOTCONN);
  EXPECT_TRUE(service.requests("POST", "files/f1/versions").empty());

  auto next = start();
  ASSERT_TRUE(testing::eventually([&] { return status(report) == "interrupted"; })) << status(report);
  EXPECT_EQ(contents(report), edit);
  bool copied = false;
  for (const auto& entry : fs::recursive_directory_iterator(places.home / "Orvane Recovery")) {
    copied = copied || (entry.path().filename() == "report.txt" && contents(entry.path()) == edit);
  }
  EXPECT_TRUE(copied);
  // The application is told once, by a notice naming the copy.
  const auto notices = host::RecoveryNotices(places).pending();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(contents(notices[0].kept), edit);
  ::sleep(2);  // past the settle period: still nothing goes
  EXPECT_TRUE(service.requests("POST", "files/f1/versions").empty());
  EXPECT_EQ(journaled(), 1);

  {
    std::ofstream(report, std::ios::trunc) << "saved again";
  }
  ASSERT_TRUE(testing::eventually([&] { return service.versions("f1").size() == 2 && journaled() == 0; }));
  EXPECT_EQ(service.requests("POST", "files/f1/versions").size(), 1u);
  const auto content = service.versionContent("f1", service.versions("f1").back().id);
  ASSERT_TRUE(content && content->bytes);
  EXPECT_EQ(*content->bytes, "saved again");
  EXPECT_EQ(next->stop(SIGTERM), 0);
  EXPECT_FALSE(testing::isMountPoint(acme));
}

// The application's watch over the real program: a host killed with SIGKILL is started again
// within 5 s, and the new one detaches the dead mount and serves the folder again.
TEST_F(ProgramTest, AKilledHostIsStartedAgainByTheApplicationsWatch) {
  std::mutex hostsMutex;  // guards hosts
  std::vector<std::unique_ptr<testing::ChildProgram>> hosts;
  auto running = [&] {
    std::lock_guard lock(hostsMutex);
    return hosts.size();
  };
  {
    host::HostWatch watch({places.socketPath(),
                           [&] { return host::domainsRegistered(places.fileProviderFolder, places.mountsRoot()); },
                           [&] {
                             std::lock_guard lock(hostsMutex);
                             hosts.push_back(start());
                           },
                           std::chrono::milliseconds(200), std::chrono::seconds(2)});
    const fs::path design = acme / "Design";
    ASSERT_TRUE(testing::eventually([&] { return names(design) == std::set<std::string>{"report.txt"}; }));
    EXPECT_EQ(running(), 1u);
    {
      std::lock_guard lock(hostsMutex);
      EXPECT_EQ(hosts.back()->stop(SIGKILL), -SIGKILL);
    }
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::eventually([&] { return running() >= 2; }, std::chrono::seconds(5)))
        << "not started again within 5 s";
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(5));
    ASSERT_TRUE(testing::eventually([&] { return contents(design / "report.txt") == "hello"; }));
  }
  // A host slower to listen than the grace (a loaded machine) is started once more; the host lock
  // ends the extra one, so exactly one of the new hosts serves and unmounts cleanly on SIGTERM.
  std::lock_guard lock(hostsMutex);
  EXPECT_LE(hosts.size(), 3u) << "started again and again";
  int cleanStops = 0;
  for (std::size_t i = 1; i < hosts.size(); ++i) cleanStops += hosts[i]->stop(SIGTERM) == 0 ? 1 : 0;
  EXPECT_GE(cleanStops, 1);
  EXPECT_FALSE(testing::isMountPoint(acme));
}

}  // namespace
}  // namespace orvane::test
