// The domain really mounted: listings, reads, remote changes and namespace calls.

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "testing/ChildProgram.h"
#include "tests/fileprovider/host/MountedDomainFixture.h"

namespace orvane::test {
namespace {

TEST_F(MountedDomainTest, ListsStatsAndReadsWithOneFetch) {
  mount();
  EXPECT_EQ(names(mnt), std::set<std::string>{"Design"});
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));

  struct stat st {};
  ASSERT_EQ(::stat((design / "report.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644);  // reading and writing allowed
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(st.st_blocks, 0);  // nothing on this machine yet
  ASSERT_EQ(::stat(design.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755);  // a workspace: listing and adding
  EXPECT_EQ(itemStatus(design / "report.txt"), "cloud");

  f.service.clearRequests();
  EXPECT_EQ(contents(design / "report.txt"), "hello");
  EXPECT_EQ(downloads(f.service), 1u);
  ASSERT_EQ(::stat((design / "report.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_blocks, 1);
  EXPECT_EQ(itemStatus(design / "report.txt"), "cached");

  // The second read asks nothing of the service.
  f.service.clearRequests();
  EXPECT_EQ(contents(design / "report.txt"), "hello");
  EXPECT_TRUE(f.service.requests().empty());
}

// The mount shows the names the naming rules give, and a read (whose answer carries the service's
// name as it stands) never changes them: two files named alike stay apart, a "/" stays drawn.
TEST_F(MountedDomainTest, AReadNeverChangesTheNamesAFolderShows) {
  const std::string slash = "\u2215";
  struct Named {
    std::string id, serviceName, finderName, bytes, createdAt;
  } const files[] = {{"f5", "twin", "twin.txt", "first twin", "2026-01-01T00:00:00Z"},
                     {"f6", "twin", "twin.txt", "other twin", "2026-01-02T00:00:00Z"},
                     {"f7", "a/b", "a/b.txt", "slashed", "2026-01-01T00:00:00Z"}};
  std::vector<SyncItem> rows;
  for (const auto& file : files) {
    f.service.addFile("q1", "w1", std::nullopt, file.id, file.serviceName,
                      testing::FileOptions{"txt", "regular", "text/plain", static_cast<double>(file.bytes.size()),
                                           "v1"});
    f.service.setVersionBytes(file.id, "v1", file.bytes);
    SyncItem r = fileRow(file.id, "w1", file.finderName, "v1", static_cast<double>(file.bytes.size()));
    r.name = file.serviceName;
    r.createdAt = file.createdAt;
    rows.push_back(r);
  }
  db->upsert(rows);
  mount();
  const std::set<std::string> shown{"Docs", "a" + slash + "b.txt", "old.txt", "report.txt", "twin (2).txt", "twin.txt"};
  ASSERT_EQ(names(design), shown);
  const std::pair<std::string, std::string> reads[] = {
      {"twin (2).txt", "other twin"}, {"twin.txt", "first twin"}, {"a" + slash + "b.txt", "slashed"}};
  for (const auto& [name, bytes] : reads) {
    SCOPED_TRACE(name);
    EXPECT_EQ(contents(design / name), bytes);
    EXPECT_EQ(names(design), shown);
  }
  for (const auto& [name, bytes] : reads) EXPECT_EQ(contents(design / name), bytes) << name;
}

TEST_F(MountedDomainTest, RemoteChangesShowWithoutRemount) {
  mount();
  // The kernel holds every name, the attributes and the pages.
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
  EXPECT_EQ(contents(design / "report.txt"), "hello");
  EXPECT_TRUE(fs::exists(design / "Docs"));
  EXPECT_TRUE(fs::exists(design / "old.txt"));

  // On the service: a rename, a new file, a new version and a deletion.
  f.service.rename("d1", "Papers");
  f.service.setVersionBytes("f1", "v2", "hello again");
  f.service.setActiveVersion("f1", "v2");
  auto later = [](SyncItem s) {
    s.remoteUpdatedAt = "2026-02-01T00:00:00Z";
    return s;
  };
  db->upsert({later(row("d1", "w1", "folder", "Papers")), later(fileRow("f1", "w1", "report.txt", "v2", 11)),
              fileRow("f2", "w1", "new.txt", "v1", 1)});
  db->deleteItems({"f3"});
  db->rememberTombstone(ExtensionFixture::domain, "f3");
  db->setCursor(ExtensionFixture::domain, "c2");
  domain->signalEnumerator();
  ASSERT_TRUE(domain->waitUntilCurrent(kLimit));

  EXPECT_FALSE(fs::exists(design / "Docs"));
  EXPECT_TRUE(fs::is_directory(design / "Papers"));
  EXPECT_TRUE(fs::exists(design / "new.txt"));
  EXPECT_FALSE(fs::exists(design / "old.txt"));
  EXPECT_EQ(fs::file_size(design / "report.txt"), 11u);
  EXPECT_EQ(contents(design / "report.txt"), "hello again");
  EXPECT_EQ(names(design), (std::set<std::string>{"Papers", "new.txt", "report.txt"}));
}

TEST_F(MountedDomainTest, NamespaceChangesAndRefusals) {
  mount();
  f.service.clearRequests();
  struct Case {
    std::string what;
    std::function<int()> call;
    int error;
  };
  const Case refused[] = {
      {"mkdir at the top, where workspaces are", [&] { return ::mkdir((mnt / "Mine").c_str(), 0755); }, EACCES},
      {"rename a workspace", [&] { return ::rename(design.c_str(), (mnt / "Other").c_str()); }, EACCES},
      {"rmdir a workspace", [&] { return ::rmdir(design.c_str()); }, EACCES},
      {"mkdir over a taken name", [&] { return ::mkdir((design / "Docs").c_str(), 0755); }, EEXIST},
      {"rename without replacing over a taken name",
       [&] {
         return ::renameat2(AT_FDCWD, (design / "old.txt").c_str(), AT_FDCWD, (design / "report.txt").c_str(),
                            RENAME_NOREPLACE);
       },
       EEXIST},
      {"unlink a folder", [&] { return ::unlink((design / "Docs").c_str()); }, EISDIR},
      {"rmdir a folder that is not empty", [&] { return ::rmdir((design / "Docs").c_str()); }, ENOTEMPTY},
      {"rmdir a file", [&] { return ::rmdir((design / "old.txt").c_str()); }, ENOTDIR},
      {"symlink", [&] { return ::symlink("old.txt", (design / "link").c_str()); }, EPERM},
      {"hard link", [&] { return ::link((design / "old.txt").c_str(), (design / "link").c_str()); }, EPERM},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errnoOf(c.call), c.error);
  }
  EXPECT_TRUE(f.service.requests().empty());
  EXPECT_EQ(names(mnt), std::set<std::string>{"Design"});

  // No enumeration runs in between: the mount shows each change at once, the service has it once
  // the journal is sent.
  ASSERT_EQ(::mkdir((design / "New").c_str(), 0755), 0) << errno;
  EXPECT_TRUE(fs::is_directory(design / "New"));
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "Docs/renamed.txt").c_str()), 0) << errno;
  EXPECT_EQ(names(design / "Docs"), (std::set<std::string>{"note.txt", "renamed.txt"}));
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_EQ(db->item("f1")->parentId, "d1");
  ASSERT_EQ(::unlink((design / "Docs/renamed.txt").c_str()), 0) << errno;
  ASSERT_EQ(::rmdir((design / "New").c_str()), 0) << errno;
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt"}));
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_TRUE(db->item("f1")->trashedAt);
  EXPECT_EQ(f.service.requests("POST", "folders").size(), 1u);
  EXPECT_EQ(f.service.requests("PATCH", "contents/trash").size(), 2u);
}

// The service holds a folder's creation: mkdir, a file in the new folder and a folder in that
// one are answered at once; the file and the inner folder go once the service made their folder.
TEST_F(MountedDomainTest, NamespaceCallsNeverWaitForTheService) {
  mount();
  auto gate = f.service.gate("POST", "folders");
  ASSERT_EQ(::mkdir((design / "New").c_str(), 0755), 0) << errno;
  ASSERT_EQ(::mkdir((design / "New/Inner").c_str(), 0755), 0) << errno;
  {
    std::ofstream(design / "New/a.txt") << "inside";
  }
  ASSERT_TRUE(gate->waitUntilArrived(1));
  clock->advance(std::chrono::seconds(5));
  EXPECT_EQ(names(design / "New"), (std::set<std::string>{"Inner", "a.txt"}));
  EXPECT_EQ(gate->arrived(), 1);  // the inner folder waits for its parent
  EXPECT_TRUE(f.service.requests("POST", "files/regular").empty());

  gate->open();
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  clock->advance(std::chrono::seconds(5));
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_EQ(gate->arrived(), 2);
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 1u);
  const auto folder = domain->replica().child(domain->replica().inodeOf("w1").value(), "New");
  ASSERT_TRUE(folder.has_value());
  EXPECT_FALSE(fp::host::isLocalIdentifier(folder->identifier));
  const auto file = domain->replica().child(folder->inode, "a.txt");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->parentIdentifier, folder->identifier);
  EXPECT_FALSE(fp::host::isLocalIdentifier(file->identifier));
}

// Changes journalled while the service was unreachable are sent by the next host, in order: the
// folder first, then the move into it.
TEST_F(MountedDomainTest, JournalledNamespaceChangesSurviveARestart) {
  mount();
  f.service.scriptError("POST", "folders", 503);
  ASSERT_EQ(::mkdir((design / "New").c_str(), 0755), 0) << errno;
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  ASSERT_TRUE(domain->offline());
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "New/report.txt").c_str()), 0) << errno;
  EXPECT_EQ(domain->replica().namespaceOps().size(), 2u);
  domain.reset();

  mount();
  EXPECT_EQ(names(design / "New"), std::set<std::string>{"report.txt"});
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  const auto folder = domain->replica().child(domain->replica().inodeOf("w1").value(), "New");
  ASSERT_TRUE(folder.has_value());
  EXPECT_FALSE(fp::host::isLocalIdentifier(folder->identifier));
  EXPECT_EQ(db->item("f1")->parentId, folder->identifier);
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
}

TEST_F(MountedDomainTest, OfflineCachedReadsGoOnAndTheRestFailsFast) {
  mount();
  EXPECT_EQ(contents(design / "report.txt"), "hello");
  f.service.setDownloadAnswer(testing::DownloadAnswer{503, ""});
  EXPECT_EQ(openFails(design / "old.txt"), ENETUNREACH);
  EXPECT_TRUE(domain->offline());
  EXPECT_EQ(itemStatus(design / "old.txt").rfind("error: ", 0), 0u);

  f.service.clearRequests();
  EXPECT_EQ(openFails(design / "old.txt"), ENETUNREACH);
  EXPECT_EQ(contents(design / "report.txt"), "hello");
  EXPECT_TRUE(f.service.requests().empty());

  // After the probe interval one call goes through; its failure keeps the domain offline.
  clock->advance(std::chrono::seconds(30));
  EXPECT_EQ(openFails(design / "old.txt"), ENETUNREACH);
  EXPECT_EQ(downloads(f.service), 1u);
  EXPECT_EQ(openFails(design / "old.txt"), ENETUNREACH);
  EXPECT_EQ(downloads(f.service), 1u);

  // Namespace changes are journalled and wait for the service.
  EXPECT_EQ(errnoOf([&] { return ::mkdir((design / "New").c_str(), 0755); }), 0);
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "New", "old.txt", "report.txt"}));
  EXPECT_TRUE(f.service.requests("POST", "folders").empty());

  f.service.setDownloadAnswer(std::nullopt);
  domain->errorResolved();
  EXPECT_EQ(contents(design / "old.txt"), "old");
  EXPECT_FALSE(domain->offline());
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_EQ(f.service.requests("POST", "folders").size(), 1u);
}

// A read that found the service unreachable holds the journal, but only until the probe
// interval passes: then the journal's own calls are the probe, with no read or word from the
// extension needed.
TEST_F(MountedDomainTest, AJournalHeldByAFailedReadProbesByItself) {
  mount();
  f.service.setDownloadAnswer(testing::DownloadAnswer{503, ""});
  EXPECT_EQ(openFails(design / "old.txt"), ENETUNREACH);
  ASSERT_TRUE(domain->offline());
  EXPECT_EQ(errnoOf([&] { return ::mkdir((design / "New").c_str(), 0755); }), 0);
  f.service.setDownloadAnswer(std::nullopt);  // back, and nobody says so

  clock->advance(std::chrono::seconds(30));
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_EQ(f.service.requests("POST", "folders").size(), 1u);
  EXPECT_FALSE(domain->offline());
}

void ignoreSignal(int) {}

TEST_F(MountedDomainTest, UnmountAnswersAnOpenStillWaitingAndTheLateFetchFindsNobody) {
  mount();
  auto gate = f.service.gate("GET", "/download/*");
  int error = 0;
  std::thread opener([&] { error = openFails(design / "report.txt"); });
  ASSERT_TRUE(gate->waitUntilHeld(1));
  domain->unmount();
  opener.join();
  EXPECT_EQ(error, EIO);
  gate->open();
  domain.reset();  // waits for the fetch, whose answer must not reach the session that is gone
  EXPECT_TRUE(fs::is_empty(mnt));
}

TEST_F(MountedDomainTest, ALargeFolderListsEveryNameOnce) {
  // More names than one replica page and one kernel buffer hold.
  std::vector<SyncItem> rows;
  std::set<std::string> expected;
  for (int i = 0; i < 700; ++i) {
    const std::string name = "file-" + std::to_string(i) + ".txt";
    rows.push_back(fileRow("big" + std::to_string(i), "d1", name, "v1", 1));
    expected.insert(name);
  }
  expected.insert("note.txt");
  db->upsert(rows);
  mount();
  std::multiset<std::string> listed;
  for (const auto& entry : fs::directory_iterator(design / "Docs")) listed.insert(entry.path().filename());
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  EXPECT_EQ(listed.size(), expected.size());
}

TEST_F(MountedDomainTest, AListingCountsTheLatestStagedCopyOfEachFile) {
  mount();
  // Two writes staged for report.txt, the later one larger; old.txt has none and no cached copy.
  const auto inode = domain->replica().inodeOf("f1");
  ASSERT_TRUE(inode);
  const fs::path staging = f.home.path() / "FileProvider/q1/staging";
  fs::create_directories(staging);
  std::ofstream(staging / "first") << std::string(100, 'a');
  std::ofstream(staging / "second") << std::string(3000, 'b');
  fp::host::Replica journal(f.home.path() / "FileProvider/q1/replica.sqlite", staging);
  for (const char* name : {"first", "second"}) {
    fp::host::StagedWrite write;
    write.inode = *inode;
    write.identifier = "f1";
    write.relativePath = "Design/report.txt";
    write.stagingName = name;
    journal.addStagedWrite(write);
  }

  // The kernel has not listed the folder yet: these attributes come from the listing.
  std::map<std::string, blkcnt_t> blocks;
  for (const auto& entry : fs::directory_iterator(design)) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    blocks[entry.path().filename()] = st.st_blocks;
  }
  EXPECT_EQ(blocks["report.txt"], 6);  // 3000 bytes in 512-byte blocks
  EXPECT_EQ(blocks["old.txt"], 0);
}

// A silent service (it takes the request and never answers): Ctrl-C ends a cat waiting for the
// contents, and without one the read fails EIO at its time limit; the fetch goes on either way.
TEST_F(MountedDomainTest, AReadWaitingOnASilentServiceEndsOnCtrlCOrAtItsTimeLimit) {
  mount(std::chrono::seconds(60), std::chrono::milliseconds(500));
  auto gate = f.service.gate("GET", "/download/*");
  {
    testing::ChildProgram cat({"/bin/cat", (design / "report.txt").string()}, f.home.path() / "cat-output.txt");
    ASSERT_TRUE(gate->waitUntilHeld(1));
    EXPECT_EQ(cat.stop(SIGINT, std::chrono::seconds(5)), -SIGINT) << "cat outlived its Ctrl-C";
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(openFails(design / "old.txt"), EIO);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  gate->open();
  EXPECT_EQ(contents(design / "report.txt"), "hello");
  EXPECT_EQ(contents(design / "old.txt"), "old");
}

TEST_F(MountedDomainTest, AnInterruptedOpenFailsAndItsFetchStillFillsTheCache) {
  mount();
  struct sigaction action {};
  action.sa_handler = ignoreSignal;  // no SA_RESTART: the interrupted call returns
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  auto gate = f.service.gate("GET", "/download/*");

  int error = 0;
  std::thread opener([&] { error = openFails(design / "report.txt"); });
  ASSERT_TRUE(gate->waitUntilHeld(1));  // the open is inside the kernel, waiting for the fetch
  ::pthread_kill(opener.native_handle(), SIGUSR1);
  opener.join();
  EXPECT_EQ(error, EINTR);

  gate->open();
  EXPECT_EQ(contents(design / "report.txt"), "hello");
  EXPECT_EQ(downloads(f.service), 1u);
  ::sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace orvane::test
