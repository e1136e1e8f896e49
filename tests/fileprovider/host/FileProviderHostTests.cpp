// The host as the application reaches it: domains added, renamed and removed through the
// application's domain management, which starts the host when none answers (here, in this
// process), and the file managers' actions through the real program and script.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>

#include "fileprovider/FinderActions.h"
#include "fileprovider/KeepLocalNames.h"
#include "fileprovider/OrvaneItem.h"
#include "kit/client/KitInfo.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/ControlServer.h"
#include "platform/fileprovider/host/RecoveryNotices.h"
#include "platform/fileprovider/host/SystemDomainManagement.h"
#include "platform/fileprovider/host/fuse/FileProviderHost.h"
#include "platform/fileprovider/host/fuse/FuseApi.h"
#include "platform/log/Log.h"
#include "testing/ChildProgram.h"
#include "tests/fileprovider/ExtensionFixture.h"
#include "tests/fileprovider/host/MountFiles.h"

extern char** environ;

namespace orvane::test {
namespace {

namespace fp = fileprovider;
namespace host = fileprovider::host;
namespace fs = std::filesystem;

constexpr auto kHostLimit = std::chrono::seconds(30);

std::exception_ptr done(const std::function<void(fp::ManagerCompletion)>& call) {
  std::promise<std::exception_ptr> promise;
  auto future = promise.get_future();
  call([&](std::exception_ptr error) { promise.set_value(error); });
  if (future.wait_for(kHostLimit) != std::future_status::ready) throw std::runtime_error("completion never came");
  return future.get();
}

struct Outcome {
  int exitCode = -1;
  std::string errors;  // what the program wrote on stderr
};

// Runs the program with this process's environment, the given variables replaced.
Outcome run(std::vector<std::string> argv, const std::map<std::string, std::string>& replaced) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!replaced.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : replaced) environment.push_back(name + "=" + value);
  auto raw = [](std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  };
  auto rawArgv = raw(argv);
  auto rawEnvironment = raw(environment);
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, rawArgv.data(), rawEnvironment.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(errors[1]);
  Outcome outcome;
  if (spawned != 0) {
    ::close(errors[0]);
    throw std::runtime_error("cannot run " + argv[0]);
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) outcome.errors.append(buffer, n);
  ::close(errors[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// A mount whose server is gone, as a crashed host leaves it: a child process mounts and exits
// without unmounting, and every call on the folder then fails ENOTCONN.
void leaveStaleMount(const fs::path& folder) {
  fs::create_directories(folder);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char program[] = "stale";
    char* argv[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse_lowlevel_ops ops{};
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    ::_exit(session && fuse_session_mount(session, folder.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not mount";
  struct stat st {};
  ASSERT_NE(::stat(folder.c_str(), &st), 0);
  ASSERT_EQ(errno, ENOTCONN);
}

// Quivel "q1" ("Acme") whose workspace "Design" holds "report.txt" and "old.txt", on the service
// and in the mirror. The application's domain management starts the host here when none answers.
class FileProviderHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = host::FuseSession::unavailableReason()) GTEST_SKIP() << "FUSE cannot mount here: " << *reason;
    f.service.addWorkspace("q1", "w1", "Design");
    f.service.addFile("q1", "w1", std::nullopt, "f1", "report", testing::FileOptions{"txt", "regular", "text/plain", 5, "v1"});
    f.service.setVersionBytes("f1", "v1", "hello");
    f.service.addFile("q1", "w1", std::nullopt, "f3", "old", testing::FileOptions{"txt", "regular", "text/plain", 3, "v1"});
    db->upsert({row("w1", std::nullopt, "workspace", "Design"), file("f1", "report.txt", 5), file("f3", "old.txt", 3)});
    db->setCursor(ExtensionFixture::domain, "c1");
  }

  void TearDown() override {
    application.reset();  // drains its queue
    if (started.valid()) started.wait();
    server.reset();
    if (fileProvider) fileProvider->shutdown();
  }

  static SyncItem file(std::string id, std::string name, double size) {
    SyncItem s = row(std::move(id), "w1", "file", name);
    s.extension = "txt";
    s.activeVersionId = "v1";
    s.size = size;
    return s;
  }

  host::FileProviderHostSettings hostSettings() {
    host::FileProviderHostSettings s;
    s.places = places;
    s.makeExtension = extension::extensionFactory(f.process);
    s.keepLocal = extension::isKeepLocalName;
    s.conflictDecoration = extension::conflictDecoration;
    s.actionIdentifier = [](host::ControlAction action) {
      return std::string(action == host::ControlAction::sendTransfer ? extension::sendTransferActionIdentifier
                                                                     : extension::openInActionIdentifier);
    };
    // Only invalidation can make the mount show a change.
    s.adjustMount = [](host::MountedDomainSettings& m) { m.entryTimeout = m.attributeTimeout = std::chrono::hours(1); };
    return s;
  }

  // Starts the host as the program does, on a thread of its own: a launch returns before the host listens.
  host::HostLauncher launcher() {
    return [this] {
      ++launches;
      started = std::async(std::launch::async, [this] {
        fileProvider = std::make_shared<host::FileProviderHost>(hostSettings());
        server = std::make_unique<host::ControlServer>(places.socketPath(), fileProvider);
        fileProvider->domainsChanged();
      });
    };
  }

  host::FileProviderHost& runningHost() {
    started.wait();
    return *fileProvider;
  }

  // The domain's mount once it shows what the extension enumerated.
  std::shared_ptr<host::MountedDomain> current() {
    auto mounted = runningHost().mounted("q1");
    if (mounted) {
      EXPECT_TRUE(mounted->waitUntilCurrent(std::chrono::duration_cast<std::chrono::milliseconds>(kHostLimit)));
    }
    return mounted;
  }

  std::exception_ptr add(const std::string& name) {
    return done([&](auto completion) { application->add({"q1", name}, completion); });
  }

  ExtensionFixture f;
  std::shared_ptr<SyncDatabase> db = f.openDatabase();
  const host::HostPlaces places = *host::HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup);
  std::shared_ptr<host::FileProviderHost> fileProvider;
  std::unique_ptr<host::ControlServer> server;
  std::atomic<int> launches{0};
  std::future<void> started;
  std::shared_ptr<host::SystemDomainManagement> application = std::make_shared<host::SystemDomainManagement>(
      host::SystemDomainManagement::Settings{places.fileProviderFolder, places.socketPath(), places.mountsRoot(),
                                             launcher(),
                                             std::chrono::seconds(30), std::chrono::seconds(30)});
};

TEST_F(FileProviderHostTest, DomainsAddedRenamedAndRemovedWithAnUnsentEditKept) {
  const fs::path acme = places.mountsRoot() / "Acme";
  ASSERT_EQ(add("Acme"), nullptr);
  EXPECT_EQ(launches, 1);
  ASSERT_NE(current(), nullptr);
  EXPECT_TRUE(testing::isMountPoint(acme));
  EXPECT_EQ(names(acme / "Design"), (std::set<std::string>{"old.txt", "report.txt"}));
  EXPECT_EQ(contents(acme / "Design/report.txt"), "hello");

  // Both ways between a path on the mount and an item.
  std::promise<std::pair<std::optional<fp::ItemIdentifier>, std::optional<fp::DomainIdentifier>>> identified;
  application->getIdentifierForUserVisibleFile(acme / "Design/report.txt", [&](auto item, auto domain, auto) {
    identified.set_value({item, domain});
  });
  EXPECT_EQ(identified.get_future().get(), std::make_pair(std::optional<std::string>("f1"), std::optional<std::string>("q1")));
  EXPECT_EQ(runningHost().userVisiblePath("q1", "f1"), acme / "Design/report.txt");
  EXPECT_THROW(runningHost().identify(acme / "Design/missing.txt"), fp::FileProviderError);
  EXPECT_THROW(runningHost().identify(places.home / "elsewhere.txt"), fp::FileProviderError);

  // A rename moves the mount; the replica and the cache go with it.
  const fs::path corp = places.mountsRoot() / "Acme Corp";
  ASSERT_EQ(add("Acme Corp"), nullptr);
  ASSERT_NE(current(), nullptr);
  EXPECT_TRUE(testing::isMountPoint(corp));
  EXPECT_FALSE(fs::exists(acme)) << "the old folder is left behind";
  f.service.clearRequests();
  EXPECT_EQ(contents(corp / "Design/report.txt"), "hello");
  EXPECT_TRUE(f.service.requests().empty()) << "the cached copy was lost in the rename";
  EXPECT_EQ(runningHost().identify(corp / "Design/old.txt").item, "f3");
  EXPECT_EQ(runningHost().userVisiblePath("q1", "f1"), corp / "Design/report.txt");
  std::promise<std::optional<fs::path>> root;
  application->manager({"q1", "Acme Corp"})->getUserVisibleURL(std::string(fp::rootContainer), [&](auto url, auto) {
    root.set_value(url);
  });
  EXPECT_EQ(root.get_future().get(), corp);

  // An edit staged and not yet sent.
  {
    host::Replica replica(places.replicaFolder("q1") / "replica.sqlite", places.replicaFolder("q1") / "staging");
    host::StagedWrite write;
    write.inode = *replica.inodeOf("f1");
    write.identifier = "f1";
    write.relativePath = "Design/report.txt";
    write.stagingName = "edit-1";
    replica.addStagedWrite(write);
    fs::create_directories(places.replicaFolder("q1") / "staging");
    std::ofstream(places.replicaFolder("q1") / "staging/edit-1") << "my edit";
  }
  log::ScopedCapture capture;
  ASSERT_EQ(done([&](auto completion) { application->remove({"q1", "Acme Corp"}, completion); }), nullptr);
  EXPECT_EQ(runningHost().mounted("q1"), nullptr);
  EXPECT_FALSE(fs::exists(corp));
  EXPECT_FALSE(fs::exists(places.replicaFolder("q1")));
  EXPECT_FALSE(fs::exists(places.cacheFolder("q1")));

  const fs::path recoveryRoot = places.home / "Orvane Recovery";
  ASSERT_EQ(std::distance(fs::directory_iterator(recoveryRoot), fs::directory_iterator()), 1);
  const fs::path recovery = fs::directory_iterator(recoveryRoot)->path();
  EXPECT_TRUE(recovery.filename().string().starts_with("Acme Corp 20")) << recovery;
  EXPECT_EQ(contents(recovery / "Design/report.txt"), "my edit");
  bool named = false;
  for (const auto& message : capture.sink().messages()) named |= message.find("kept in " + recovery.string()) != std::string::npos;
  EXPECT_TRUE(named) << "the removal's answer does not name " << recovery;
  // The application is told once, by a notice naming the folder.
  const auto notices = host::RecoveryNotices(places).pending();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kept, recovery);
}

// A quivel renamed on the service while a file in it is open for writing: the writer goes on at the
// old folder, and the quivel moves to its new name once the file is closed, with the edit.
TEST_F(FileProviderHostTest, ARenameWaitsForTheFilesOpenForWritingToClose) {
  const fs::path acme = places.mountsRoot() / "Acme";
  const fs::path corp = places.mountsRoot() / "Acme Corp";
  ASSERT_EQ(add("Acme"), nullptr);
  ASSERT_NE(current(), nullptr);
  const int fd = ::open((acme / "Design/report.txt").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << errno;
  ASSERT_EQ(::write(fd, "mine", 4), 4) << errno;

  ASSERT_EQ(add("Acme Corp"), nullptr);
  EXPECT_EQ(::write(fd, " too", 4), 4) << "the writer was cut off: errno " << errno;
  EXPECT_EQ(::fsync(fd), 0) << errno;
  EXPECT_TRUE(testing::isMountPoint(acme));
  EXPECT_FALSE(testing::isMountPoint(corp));
  EXPECT_EQ(runningHost().userVisiblePath("q1", "f1"), acme / "Design/report.txt");

  ASSERT_EQ(::close(fd), 0) << errno;
  const auto shownAt = [&] { return runningHost().userVisiblePath("q1", "f1"); };
  ASSERT_TRUE(testing::eventually([&] { return shownAt() == corp / "Design/report.txt"; }))
      << "never moved to the new name";
  ASSERT_NE(current(), nullptr);
  EXPECT_TRUE(testing::isMountPoint(corp));
  EXPECT_FALSE(fs::exists(acme)) << "the old folder is left behind";
  EXPECT_EQ(contents(corp / "Design/report.txt"), "mine too");
}

// A removal made while no host runs is carried out by the host started for it; each removal is
// answered on its own (another's failure neither hides this one's folder nor fails it), and an
// entry goes only once its unsent files are safe, so a failed removal is tried again.
TEST_F(FileProviderHostTest, ARemovalNoHostSawIsCarriedOutByTheHostStartedForItAndAnsweredOnItsOwn) {
  host::DomainRegistry registry(places.fileProviderFolder, places.mountsRoot());
  registry.add({"q1", "Acme"});
  registry.add({"q2", "Other"});
  // Each with an edit never sent; q2's staged file is missing, so its removal cannot finish.
  auto stage = [&](const std::string& domain, const std::string& bytes) {
    host::Replica replica(places.replicaFolder(domain) / "replica.sqlite", places.stagingFolder(domain));
    host::StagedWrite write;
    write.inode = replica.assignInode("f1");
    write.identifier = "f1";
    write.relativePath = "Design/report.txt";
    write.stagingName = "edit-1";
    replica.addStagedWrite(write);
    fs::create_directories(places.stagingFolder(domain));
    if (!bytes.empty()) std::ofstream(places.stagingFolder(domain) / "edit-1") << bytes;
  };
  stage("q1", "my edit");
  stage("q2", "");
  registry.markRemoving("q2");  // a removal that failed before

  log::ScopedCapture capture;
  ASSERT_EQ(done([&](auto completion) { application->remove({"q1", "Acme"}, completion); }), nullptr);
  EXPECT_EQ(launches, 1);
  const fs::path recoveryRoot = places.home / "Orvane Recovery";
  ASSERT_EQ(std::distance(fs::directory_iterator(recoveryRoot), fs::directory_iterator()), 1)
      << "a failed removal left a folder";
  const fs::path recovery = fs::directory_iterator(recoveryRoot)->path();
  EXPECT_TRUE(recovery.filename().string().starts_with("Acme 20")) << recovery;
  EXPECT_EQ(contents(recovery / "Design/report.txt"), "my edit");
  bool named = false;
  for (const auto& message : capture.sink().messages()) {
    named |= message.find("kept in " + recovery.string()) != std::string::npos;
  }
  EXPECT_TRUE(named) << "the removal's answer does not name " << recovery;
  EXPECT_FALSE(registry.find("q1"));
  EXPECT_FALSE(fs::exists(places.replicaFolder("q1")));

  // q2's failure is its own: the entry stays marked, and the next removal carries it out.
  ASSERT_TRUE(registry.find("q2"));
  EXPECT_TRUE(registry.find("q2")->beingRemoved());
  EXPECT_NE(done([&](auto completion) { application->remove({"q2", "Other"}, completion); }), nullptr);
  std::ofstream(places.stagingFolder("q2") / "edit-1") << "found again";
  ASSERT_EQ(done([&](auto completion) { application->remove({"q2", "Other"}, completion); }), nullptr);
  EXPECT_FALSE(registry.find("q2"));
  EXPECT_TRUE(registry.read().empty());
}

TEST_F(FileProviderHostTest, TheActionCommandAndTheNautilusScriptStageADraft) {
  ASSERT_EQ(add("Acme"), nullptr);
  ASSERT_NE(current(), nullptr);
  const fs::path design = places.mountsRoot() / "Acme/Design";
  const fs::path program = ORVANE_FILEPROVIDER_PROGRAM;
  const std::string path = program.parent_path().string() + ":/usr/bin:/bin";
  struct Case {
    std::string what;
    std::vector<std::string> argv;
    std::map<std::string, std::string> environment;
    int exitCode;
    std::optional<std::string> staged;  // the item the active draft then holds
  } cases[] = {
      {"the command", {program, "action", "send-transfer", design / "report.txt"}, {}, 0, "f1"},
      {"the Nautilus script",
       {"/bin/sh", std::string(ORVANE_DESKTOP_ENTRIES) + "/send-transfer.sh"},
       {{"PATH", path}, {"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", (design / "old.txt").string() + "\n"}},
       0,
       "f3"},
      {"a file outside every mount", {program, "action", "send-transfer", places.home / "elsewhere.txt"}, {}, 1, {}},
      {"an unknown action", {program, "action", "print", design / "report.txt"}, {}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run(c.argv, c.environment);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.errors;
    if (c.exitCode != 0) {
      EXPECT_FALSE(outcome.errors.empty());
    }
    if (!c.staged) continue;
    auto draft = db->activeDraft("q1");
    ASSERT_TRUE(draft);
    std::set<std::string> items;
    for (const auto& item : db->draftItems(draft->id)) items.insert(item.orvaneId.value_or(""));
    EXPECT_TRUE(items.contains(*c.staged));
  }
}

TEST_F(FileProviderHostTest, AStaleMountIsDetachedAndAFolderWithFilesIsNeverMountedOver) {
  // The registry names the folder before anything is there, as when the host last ran.
  const fs::path acme = host::DomainRegistry(places.fileProviderFolder, places.mountsRoot()).add({"q1", "Acme"}).mountFolder;
  struct Case {
    std::string what;
    std::function<void()> prepare;
    bool mounts;
  } cases[] = {
      {"a mount left by a crashed host", [&] { leaveStaleMount(acme); }, true},
      {"a folder holding the user's file",
       [&] {
         fs::create_directories(acme);
         std::ofstream(acme / "mine.txt") << "mine";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    auto fileProvider = std::make_shared<host::FileProviderHost>(hostSettings());
    if (c.mounts) {
      EXPECT_NO_THROW(fileProvider->domainsChanged());
      auto mounted = fileProvider->mounted("q1");
      ASSERT_NE(mounted, nullptr);
      ASSERT_TRUE(mounted->waitUntilCurrent(std::chrono::duration_cast<std::chrono::milliseconds>(kHostLimit)));
      EXPECT_EQ(names(acme), std::set<std::string>{"Design"});
    } else {
      EXPECT_THROW(fileProvider->domainsChanged(), host::FuseSessionError);
      EXPECT_EQ(fileProvider->mounted("q1"), nullptr);
      EXPECT_EQ(names(acme), std::set<std::string>{"mine.txt"});
    }
    fileProvider->shutdown();
    EXPECT_FALSE(testing::isMountPoint(acme));
    // A failed case leaves nothing mounted in the scratch folder.
    while (testing::isMountPoint(acme) && host::detachStaleMount(acme)) {
    }
  }
}

}  // namespace
}  // namespace orvane::test
