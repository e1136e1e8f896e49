// Writes through the mount, made with the calls shells, editors and browsers make: local first,
// sent once the settle period after the last close or rename has passed on the stepped clock.

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

#include "platform/log/Log.h"
#include "tests/fileprovider/host/MountTools.h"
#include "tests/fileprovider/host/MountedDomainFixture.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// open, write, close; errno of the first call that failed, else 0.
int writeFile(const fs::path& file, const std::string& bytes, int flags = O_CREAT | O_WRONLY | O_TRUNC,
              off_t offset = 0) {
  const int fd = ::open(file.c_str(), flags, 0644);
  if (fd < 0) return errno;
  int error = 0;
  if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

ino_t inodeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Requests that change the service.
std::size_t changes(const testing::FakeService& service) {
  std::size_t n = 0;
  for (const auto& r : service.requests()) n += r.method != "GET";
  return n;
}

class MountedWritesTest : public MountedDomainTest {
 protected:
  // Once the kernel released what was closed, the settle period passes; whatever it made due is
  // sent and answered.
  void settle() {
    ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
    clock->advance(1s);
    ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  }
  // The bytes of the service's newest version of the file.
  std::string newestBytes(const std::string& id) {
    const auto versions = f.service.versions(id);
    if (versions.empty()) return "no versions";
    const auto content = f.service.versionContent(id, versions.back().id);
    return content && content->bytes ? *content->bytes : "no bytes";
  }
  // Another client saved report.txt as "theirs", and the mount has listed that.
  void anotherClientSavesTheReportAndItIsListed() {
    f.service.setVersionBytes("f1", "v2", "theirs");
    f.service.setActiveVersion("f1", "v2");
    db->setActiveVersion("f1", "v2", 6);
    db->bumpContentGeneration(ExtensionFixture::domain);
    domain->signalEnumerator();
    ASSERT_TRUE(domain->waitUntilCurrent(kLimit));
  }
  // Another client saved report.txt as "theirs" moments ago: the service holds it, the mount has
  // not heard of it yet.
  void anotherClientSavesTheReportUnlisted() {
    f.service.setVersionBytes("f1", "v2", "theirs");
    f.service.setActiveVersion("f1", "v2");
  }
  // Where bytes that could not be sent go today: the settings' folder with the date.
  fs::path keptFolder() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return f.home.path() / (std::string("kept ") + date);
  }
  std::string identifierAt(const fs::path& file) {
    const auto item = domain->replica().item(inodeOf(file));
    return item ? item->identifier : "none";
  }
};

TEST_F(MountedWritesTest, ANewFileIsCreatedOnceAfterTheSettlePeriod) {
  mount();
  f.service.clearRequests();
  const fs::path plan = design / "plan.txt";
  const fs::path swap = design / ".plan.txt.swp";  // an editor's scratch file: kept here, never sent
  ASSERT_EQ(writeFile(plan, "planned"), 0);
  ASSERT_EQ(writeFile(swap, "scratch"), 0);
  const ino_t inode = inodeOf(plan);

  // Local first: the mount shows it at once, the service has heard nothing.
  struct stat st {};
  ASSERT_EQ(::stat(plan.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 7);
  EXPECT_EQ(st.st_blocks, 1);  // the staged bytes take room here
  EXPECT_EQ(contents(plan), "planned");
  EXPECT_EQ(itemStatus(plan), "pending");
  EXPECT_EQ(itemStatus(swap), "local-only");
  EXPECT_EQ(names(design), (std::set<std::string>{".plan.txt.swp", "Docs", "old.txt", "plan.txt", "report.txt"}));
  EXPECT_EQ(changes(f.service), 0u);

  settle();
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 1u);
  const std::string id = identifierAt(plan);
  EXPECT_FALSE(fp::host::isLocalIdentifier(id)) << id;
  EXPECT_EQ(inodeOf(plan), inode);  // the kernel's inode stays with the file
  EXPECT_EQ(newestBytes(id), "planned");
  EXPECT_EQ(contents(plan), "planned");
  EXPECT_EQ(f.service.requests("GET", "files/" + id).size(), 0u);  // the sent bytes are read, not fetched
  EXPECT_NE(itemStatus(plan), "pending");

  clock->advance(1min);
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 1u);
  EXPECT_EQ(contents(swap), "scratch");
  EXPECT_EQ(itemStatus(swap), "local-only");
  ASSERT_EQ(::unlink(swap.c_str()), 0) << errno;
  for (const auto& r : f.service.requests()) {
    EXPECT_EQ(r.path.find(".swp"), std::string::npos) << r.path;
    EXPECT_EQ(r.body.find(".swp"), std::string::npos) << r.body;
  }
}

TEST_F(MountedWritesTest, AFileStagedInAFolderRenamedBeforeItIsSentIsCreatedInThatFolder) {
  mount();
  f.service.clearRequests();
  ASSERT_EQ(writeFile(design / "Docs" / "notes.txt", "noted"), 0);
  ASSERT_EQ(::rename((design / "Docs").c_str(), (design / "Papers").c_str()), 0) << errno;
  const fs::path notes = design / "Papers" / "notes.txt";

  settle();
  const auto creations = f.service.requests("POST", "files/regular");
  ASSERT_EQ(creations.size(), 1u);
  EXPECT_NE(creations[0].body.find("\"d1\""), std::string::npos) << creations[0].body;
  EXPECT_EQ(newestBytes(identifierAt(notes)), "noted");
  EXPECT_NE(itemStatus(notes), "pending");
}

TEST_F(MountedWritesTest, AnEditOfAFileNotYetHereFetchesItAndSendsOneNewVersion) {
  mount();
  const fs::path report = design / "report.txt";
  // Appending needs the bytes that are there: the open fetches them first.
  ASSERT_EQ(writeFile(report, " again", O_WRONLY, 5), 0);
  EXPECT_EQ(downloads(f.service), 1u);
  EXPECT_EQ(contents(report), "hello again");
  EXPECT_EQ(fs::file_size(report), 11u);
  EXPECT_EQ(itemStatus(report), "pending");
  EXPECT_TRUE(f.service.requests("POST", "files/f1/versions").empty());

  settle();
  EXPECT_EQ(f.service.requests("POST", "files/f1/versions").size(), 1u);
  EXPECT_EQ(f.service.versions("f1").size(), 2u);
  EXPECT_EQ(newestBytes("f1"), "hello again");
  EXPECT_EQ(identifierAt(report), "f1");
  EXPECT_EQ(contents(report), "hello again");
  EXPECT_EQ(fs::file_size(report), 11u);  // the sent version's size, not the one before it

  // Truncating by name is an edit of its own.
  f.service.clearRequests();
  ASSERT_EQ(::truncate(report.c_str(), 5), 0) << errno;
  EXPECT_EQ(fs::file_size(report), 5u);
  settle();
  EXPECT_EQ(f.service.requests("POST", "files/f1/versions").size(), 1u);
  EXPECT_EQ(newestBytes("f1"), "hello");
}

// Each way of saving ends as one new version of the same item under its own name; no temporary
// name reaches the service or stays in the folder, and nothing goes before the settle period.
TEST_F(MountedWritesTest, AtomicSavesMakeOneNewVersionOfTheSameItem) {
  mount();
  struct Case {
    const char* name;
    std::string id;
    fs::path file;
    std::string temporary;
    std::function<void(const fs::path& file, const std::string& bytes)> save;
  };
  const Case cases[] = {
      {"gedit: a temporary file renamed over the document", "f1", design / "report.txt", ".goutputstream",
       [](const fs::path& file, const std::string& bytes) {
         const fs::path temp = file.parent_path() / ".goutputstream-7TQ2K1";
         ASSERT_EQ(writeFile(temp, bytes), 0);
         ASSERT_EQ(::rename(temp.c_str(), file.c_str()), 0) << errno;
       }},
      {"vim: the document to its backup, a new document, the backup deleted", "f3", design / "old.txt", "old.txt~",
       [](const fs::path& file, const std::string& bytes) {
         const fs::path backup = file.string() + "~";
         ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno;
         ASSERT_EQ(writeFile(file, bytes), 0);
         ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
       }},
      {"browser: a download renamed over the document", "f4", design / "Docs/note.txt", ".part",
       [](const fs::path& file, const std::string& bytes) {
         const fs::path part = file.string() + ".part";
         ASSERT_EQ(writeFile(part, bytes), 0);
         ASSERT_EQ(::rename(part.c_str(), file.c_str()), 0) << errno;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.service.clearRequests();
    const std::set<std::string> before = names(c.file.parent_path());
    const std::string bytes = std::string("saved by ") + c.name;
    c.save(c.file, bytes);
    EXPECT_EQ(changes(f.service), 0u);
    EXPECT_EQ(contents(c.file), bytes);

    settle();
    EXPECT_EQ(f.service.requests("POST", "files/" + c.id + "/versions").size(), 1u);
    EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 0u);
    EXPECT_EQ(f.service.versions(c.id).size(), 2u);
    EXPECT_EQ(newestBytes(c.id), bytes);
    EXPECT_EQ(identifierAt(c.file), c.id);
    EXPECT_EQ(contents(c.file), bytes);
    EXPECT_EQ(names(c.file.parent_path()), before);
    for (const auto& r : f.service.requests()) {
      EXPECT_EQ(r.path.find(c.temporary), std::string::npos) << r.path;
      EXPECT_EQ(r.body.find(c.temporary), std::string::npos) << r.body;
    }
  }
}

TEST_F(MountedWritesTest, AVersionMovedDuringTheEditShowsTheServicesAndKeepsTheEdit) {
  mount();
  const fs::path report = design / "report.txt";
  ASSERT_EQ(writeFile(report, "mine", O_WRONLY | O_TRUNC), 0);
  f.service.setVersionBytes("f1", "v2", "theirs");
  f.service.setActiveVersion("f1", "v2");
  db->setActiveVersion("f1", "v2");
  log::ScopedCapture capture;
  settle();

  EXPECT_EQ(itemStatus(report), "conflict");
  EXPECT_EQ(contents(report), "theirs");
  const fs::path kept = keptFolder() / "Design/report.txt";
  EXPECT_EQ(names(kept.parent_path()), std::set<std::string>{"report.txt"});
  EXPECT_EQ(contents(kept), "mine");
  {
    std::lock_guard lock(toldMutex);
    EXPECT_EQ(told, std::vector<fs::path>{kept});  // once
  }
  const auto messages = capture.sink().messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
    return m.find(kept.string()) != std::string::npos;
  }));
}

// The other client's save came seconds before this one, before any listing told the mount of it:
// the service's version still wins and the edit is kept, not uploaded over it unseen.
TEST_F(MountedWritesTest, AnotherClientsSaveTheMountHasNotListedIsNotOverwritten) {
  mount();
  const fs::path report = design / "report.txt";
  anotherClientSavesTheReportUnlisted();
  ASSERT_EQ(writeFile(report, "mine", O_WRONLY | O_TRUNC), 0);
  settle();

  EXPECT_EQ(itemStatus(report), "conflict");
  EXPECT_EQ(contents(report), "theirs");
  EXPECT_EQ(f.service.requests("PATCH", "files/f1/versions/v2/activate").size(), 1u);
  const fs::path kept = keptFolder() / "Design/report.txt";
  EXPECT_EQ(contents(kept), "mine");
  std::lock_guard lock(toldMutex);
  EXPECT_EQ(told, std::vector<fs::path>{kept});
}

// A rename across extensions makes a new item from the service's contents. When another client
// changed them while the rename waited its turn, an edit made here before started from a version
// that lost: it is kept, not uploaded on top of the other client's.
TEST_F(MountedWritesTest, AnEditWaitingBehindARetypeMeetsAnotherClientsVersionAsAConflict) {
  mount();
  auto gate = f.service.gate("PATCH", "*");
  ASSERT_EQ(::rename((design / "Docs").c_str(), (design / "Papers").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(writeFile(design / "report.txt", "mine", O_WRONLY | O_TRUNC), 0);
  const fs::path report = design / "report.md";
  ASSERT_EQ(::rename((design / "report.txt").c_str(), report.c_str()), 0) << errno;
  anotherClientSavesTheReportAndItIsListed();
  gate->open();
  settle();
  settle();

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(itemStatus(report), "conflict");
  EXPECT_EQ(contents(report), "theirs");
  EXPECT_EQ(newestBytes(identifierAt(report)), "theirs");
  EXPECT_EQ(contents(keptFolder() / "Design/report.md"), "mine");
}

// A rename journalled after an edit that ends in a conflict goes through after it: the file still
// shows the conflict, as the rename says nothing of its contents.
TEST_F(MountedWritesTest, AConflictStaysShownWhenALaterRenameIsAnswered) {
  mount();
  auto gate = f.service.gate("PATCH", "*");
  ASSERT_EQ(::rename((design / "Docs").c_str(), (design / "Papers").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(writeFile(design / "report.txt", "mine", O_WRONLY | O_TRUNC), 0);
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "report.md").c_str()), 0) << errno;
  const fs::path report = design / "notes.md";
  ASSERT_EQ(::rename((design / "report.md").c_str(), report.c_str()), 0) << errno;
  anotherClientSavesTheReportAndItIsListed();
  gate->open();
  settle();
  settle();

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(itemStatus(report), "conflict");
  EXPECT_EQ(contents(report), "theirs");
  EXPECT_EQ(contents(keptFolder() / "Design/notes.md"), "mine");
}

// The recovery folder keeps the file's path in the mount as it is when the edit is given up, not
// as it was when the edit began: a folder above may have moved meanwhile.
TEST_F(MountedWritesTest, AnEditKeptAfterItsFolderMovedIsKeptAtTheFilesPathNow) {
  mount();
  ASSERT_EQ(writeFile(design / "Docs/note.txt", "mine", O_WRONLY | O_TRUNC), 0);
  ASSERT_EQ(::rename((design / "Docs").c_str(), (design / "Papers").c_str()), 0) << errno;
  f.service.setVersionBytes("f4", "v2", "theirs");
  f.service.setActiveVersion("f4", "v2");
  db->setActiveVersion("f4", "v2");
  settle();

  EXPECT_EQ(itemStatus(design / "Papers/note.txt"), "conflict");
  EXPECT_EQ(contents(keptFolder() / "Design/Papers/note.txt"), "mine");
  EXPECT_FALSE(fs::exists(keptFolder() / "Design/Docs"));
}

// A refusal that sending again cannot change: the edit goes to the recovery folder at once, and
// the file shows the service's version with the error, never the bytes that did not go.
TEST_F(MountedWritesTest, AnEditTheServiceRefusesIsKeptAndTheFileShowsTheServicesVersion) {
  mount();
  const fs::path report = design / "report.txt";
  ASSERT_EQ(contents(report), "hello");
  f.service.scriptError("POST", "files/f1/versions/generate-upload-url", 403);
  ASSERT_EQ(writeFile(report, "refused edit", O_WRONLY | O_TRUNC), 0);
  ASSERT_EQ(fs::file_size(report), 12u);  // the kernel holds the edit's size now
  settle();

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(f.service.versions("f1").size(), 1u);
  EXPECT_TRUE(itemStatus(report).starts_with("error")) << itemStatus(report);
  EXPECT_EQ(fs::file_size(report), 5u);
  EXPECT_EQ(contents(report), "hello");
  const fs::path kept = keptFolder() / "Design/report.txt";
  EXPECT_EQ(contents(kept), "refused edit");
  {
    std::lock_guard lock(toldMutex);
    EXPECT_EQ(told, std::vector<fs::path>{kept});
  }
  // The next edit starts from the service's version, at its end.
  ASSERT_EQ(writeFile(report, "!", O_WRONLY | O_APPEND), 0);
  EXPECT_EQ(contents(report), "hello!");
}

// The status says what happened last: a conflict after a refused edit shows as the conflict.
TEST_F(MountedWritesTest, AConflictAfterARefusedEditShowsAsTheConflict) {
  mount();
  const fs::path report = design / "report.txt";
  f.service.scriptError("POST", "files/f1/versions/generate-upload-url", 403);
  ASSERT_EQ(writeFile(report, "refused", O_WRONLY | O_TRUNC), 0);
  settle();
  ASSERT_TRUE(itemStatus(report).starts_with("error")) << itemStatus(report);
  ASSERT_EQ(writeFile(report, "mine", O_WRONLY | O_TRUNC), 0);
  f.service.setVersionBytes("f1", "v2", "theirs");
  f.service.setActiveVersion("f1", "v2");
  db->setActiveVersion("f1", "v2");
  settle();

  EXPECT_EQ(itemStatus(report), "conflict");
  EXPECT_EQ(contents(report), "theirs");
}

TEST_F(MountedWritesTest, OfflineAnEditStaysStagedUntilTheErrorIsResolved) {
  mount();
  const fs::path report = design / "report.txt";
  f.service.scriptError("POST", "files/f1/versions/generate-upload-url", 503);
  ASSERT_EQ(writeFile(report, "offline edit"), 0);
  settle();
  EXPECT_TRUE(domain->offline());
  EXPECT_EQ(contents(report), "offline edit");
  EXPECT_EQ(f.service.versions("f1").size(), 1u);

  // Staging goes on while offline; time alone sends nothing before the probe.
  ASSERT_EQ(writeFile(report, "offline edit, twice"), 0);
  settle();
  EXPECT_EQ(f.service.versions("f1").size(), 1u);

  domain->errorResolved();
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_FALSE(domain->offline());
  EXPECT_EQ(f.service.versions("f1").size(), 2u);
  EXPECT_EQ(newestBytes("f1"), "offline edit, twice");
}

// Offline, an unlink of an edited file is answered at once and journalled; the service deletes
// the item once it is reachable again, and nothing is sent on top of it.
TEST_F(MountedWritesTest, AnOfflineUnlinkIsJournalledAndSentOnceOnline) {
  mount();
  const fs::path report = design / "report.txt";
  f.service.scriptError("POST", "files/f1/versions/generate-upload-url", 503);
  ASSERT_EQ(writeFile(report, "offline edit"), 0);
  settle();
  ASSERT_TRUE(domain->offline());
  ASSERT_EQ(::unlink(report.c_str()), 0) << errno;
  EXPECT_FALSE(fs::exists(report));
  EXPECT_TRUE(f.service.requests("PATCH", "contents/trash").empty());

  domain->errorResolved();
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_EQ(f.service.requests("PATCH", "contents/trash").size(), 1u);
  EXPECT_TRUE(db->item("f1")->trashedAt);
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
}

// A rename gives exactly the typed name, here and on the service, also where the extension is
// added, changed or dropped (which the service's rename cannot do: a new item under the typed
// name, the old one trashed); git's lock file renamed over its ref is the last case.
TEST_F(MountedWritesTest, ARenameGivesTheTypedNameAlsoAcrossExtensions) {
  mount();
  ASSERT_EQ(writeFile(design / "x", "old ref"), 0);
  ASSERT_EQ(writeFile(design / "x.lock", "new ref"), 0);
  settle();
  const std::string oldX = identifierAt(design / "x");
  struct Case {
    std::string from;
    std::string to;
    std::string bytes;
  };
  const Case cases[] = {{"report.txt", "report.md", "hello"}, {"old.txt", "old", "old"}, {"x.lock", "x", "new ref"}};
  std::map<std::string, std::string> before;
  for (const auto& c : cases) before[c.from] = identifierAt(design / c.from);
  for (const auto& c : cases) {
    ASSERT_EQ(::rename((design / c.from).c_str(), (design / c.to).c_str()), 0) << c.from << ": " << errno;
  }
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old", "report.md", "x"}));
  settle();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(contents(design / c.to), c.bytes);
    const std::string id = identifierAt(design / c.to);
    EXPECT_NE(id, before[c.from]);
    EXPECT_FALSE(fp::host::isLocalIdentifier(id));
    ASSERT_TRUE(db->item(id).has_value());
    EXPECT_EQ(db->item(id)->finderName, c.to);
    EXPECT_TRUE(db->item(before[c.from])->trashedAt);
    EXPECT_EQ(newestBytes(id), c.bytes);
  }
  EXPECT_TRUE(db->item(oldX)->trashedAt);
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old", "report.md", "x"}));
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
}

// Times set with utimensat stay, kept in the replica: on a synced file, and on files written here
// as rsync -a (times set on the temporary file, then renamed over the document) and cp -p (times
// set on the open file) leave them, across their upload; a later write shows its own time.
TEST_F(MountedWritesTest, TimesTheUserSetAreKeptUntilTheContentChanges) {
  const timespec set[2] = {{1600000000, 0}, {1600000000, 123456789}};
  auto modified = [](const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::pair<long, long>{-1, errno};
    return std::pair<long, long>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  };
  const std::pair<long, long> wanted{set[1].tv_sec, set[1].tv_nsec};
  mount();
  ASSERT_EQ(::utimensat(AT_FDCWD, (design / "old.txt").c_str(), set, 0), 0) << errno;
  const fs::path temporary = design / ".report.txt.Xy12Zw";
  ASSERT_EQ(writeFile(temporary, "copied"), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), set, 0), 0) << errno;
  ASSERT_EQ(::rename(temporary.c_str(), (design / "report.txt").c_str()), 0) << errno;
  {
    const int fd = ::open((design / "plan.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "planned", 7), 7);
    ASSERT_EQ(::futimens(fd, set), 0) << errno;
    ::close(fd);
  }
  for (const char* name : {"old.txt", "report.txt", "plan.txt"}) EXPECT_EQ(modified(design / name), wanted) << name;
  settle();
  EXPECT_EQ(newestBytes("f1"), "copied");

  // A new kernel asks the replica again.
  stopOnceReleased();
  mount();
  for (const char* name : {"old.txt", "report.txt", "plan.txt"}) EXPECT_EQ(modified(design / name), wanted) << name;
  ASSERT_EQ(writeFile(design / "old.txt", "edited"), 0);
  EXPECT_NE(modified(design / "old.txt"), wanted);
  stopOnceReleased();
  mount();
  EXPECT_NE(modified(design / "old.txt"), wanted);
  EXPECT_EQ(modified(design / "report.txt"), wanted);
}

// git in the mount: a clone, a clean status, a commit (its ref update renames main.lock over
// main), fsck; then with the mount's own state gone, what the service holds is the same repository.
TEST_F(MountedWritesTest, GitClonesCommitsAndTheServiceHoldsTheRepository) {
  if (!toolInstalled("git")) GTEST_SKIP() << "git is not installed";
  const fs::path source = f.home.path() / "source";
  const std::string git = "git -c user.name=T -c user.email=t@example.test -c init.defaultBranch=main "
                          "-c core.fsync=none -c gc.auto=0 ";
  auto run = [&](const std::string& command) {
    const std::string full = command + " > " + (f.home.path() / "git.log").string() + " 2>&1";
    const int status = std::system(full.c_str());
    return std::pair{status, contents(f.home.path() / "git.log")};
  };
  ASSERT_EQ(run(git + "init -q " + source.string()).first, 0);
  for (int i = 1; i <= 3; ++i) {
    { std::ofstream(source / ("file" + std::to_string(i) + ".txt")) << "line " << i << "\n"; }
    ASSERT_EQ(run(git + "-C " + source.string() + " add -A && " + git + "-C " + source.string() + " commit -qm c" +
                  std::to_string(i))
                  .first,
              0);
  }
  mount();
  const fs::path repo = design / "repo";
  auto [cloned, cloneLog] = run(git + "clone -q file://" + source.string() + " " + repo.string());
  ASSERT_EQ(cloned, 0) << cloneLog;
  auto [statusOk, status] = run(git + "-C " + repo.string() + " status --porcelain");
  EXPECT_EQ(statusOk, 0) << status;
  EXPECT_EQ(status, "");
  { std::ofstream(repo / "file4.txt") << "line 4\n"; }
  auto [committed, commitLog] =
      run(git + "-C " + repo.string() + " add -A && " + git + "-C " + repo.string() + " commit -qm c4");
  ASSERT_EQ(committed, 0) << commitLog;
  auto [fsckOk, fsckLog] = run(git + "-C " + repo.string() + " fsck --strict");
  EXPECT_EQ(fsckOk, 0) << fsckLog;
  auto [headOk, head] = run(git + "-C " + repo.string() + " rev-parse HEAD");
  ASSERT_EQ(headOk, 0) << head;
  for (int i = 0; i < 3; ++i) settle();
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());

  // The service's side: the mount again from nothing but the mirror and the service's bytes.
  domain.reset();
  fs::remove_all(f.home.path() / "FileProvider/q1");
  fs::remove_all(f.home.path() / "Caches/FileProvider/q1");
  mount();
  auto [logOk, log] = run(git + "-C " + repo.string() + " log --format=%s");
  EXPECT_EQ(logOk, 0) << log;
  EXPECT_EQ(log, "c4\nc3\nc2\nc1\n");
  EXPECT_EQ(run(git + "-C " + repo.string() + " rev-parse HEAD").second, head);
  auto [cleanOk, clean] = run(git + "-C " + repo.string() + " status --porcelain");
  EXPECT_EQ(cleanOk, 0) << clean;
  EXPECT_EQ(clean, "");
  auto [fsck2Ok, fsck2] = run(git + "-C " + repo.string() + " fsck --strict");
  EXPECT_EQ(fsck2Ok, 0) << fsck2;
}

TEST_F(MountedWritesTest, AStoppedHostsPendingEditIsSentOnceByTheNextOne) {
  mount();
  ASSERT_EQ(writeFile(design / "report.txt", "before the stop"), 0);
  ASSERT_EQ(writeFile(design / "plan.txt", "made before the stop"), 0);
  stopOnceReleased();  // before the settle period ended: nothing went
  EXPECT_EQ(changes(f.service), 0u);

  mount();
  EXPECT_EQ(contents(design / "report.txt"), "before the stop");
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  clock->advance(1min);
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  EXPECT_EQ(f.service.requests("POST", "files/f1/versions").size(), 1u);
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 1u);
  EXPECT_EQ(newestBytes("f1"), "before the stop");
  EXPECT_EQ(newestBytes(identifierAt(design / "plan.txt")), "made before the stop");
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "plan.txt", "report.txt"}));
}

// A typed name reaches the service as typed (":" is itself here; the look-alike U+2215 stands for
// "/"), and a name the service could never take is refused where it is typed.
TEST_F(MountedWritesTest, TypedNamesReachTheServiceAsTypedAndOnesItCannotTakeAreRefused) {
  mount();
  f.service.clearRequests();
  const std::string slash = "\u2215";
  const std::pair<std::string, std::string> sent[] = {{"10:30 notes.txt", "10:30 notes"},
                                                      {"x" + slash + "y.txt", "x/y"}};
  for (const auto& [typed, serviceName] : sent) ASSERT_EQ(writeFile(design / typed, typed), 0) << typed;
  settle();
  const auto created = f.service.requests("POST", "files/regular");
  ASSERT_EQ(created.size(), 2u);
  for (const auto& [typed, serviceName] : sent) {
    SCOPED_TRACE(typed);
    bool found = false;
    for (const auto& r : created) found |= r.body.find("\"name\":\"" + serviceName) != std::string::npos;
    EXPECT_TRUE(found) << "no creation named " << serviceName;
    EXPECT_EQ(contents(design / typed), typed);
  }
  EXPECT_EQ(names(design),
            (std::set<std::string>{"10:30 notes.txt", "Docs", "old.txt", "report.txt", "x" + slash + "y.txt"}));

  const std::string notText = "caf\xE9.txt";  // Latin-1, not UTF-8
  const std::string tooLong = std::string(252, 'n') + ".txt";
  const fs::path report = design / "report.txt";
  const auto mkdirFails = [&](const std::string& name) {
    return errnoOf([&] { return ::mkdir((design / name).c_str(), 0755); });
  };
  const auto renameFails = [&](const std::string& name) {
    return errnoOf([&] { return ::rename(report.c_str(), (design / name).c_str()); });
  };
  struct Refusal {
    const char* what;
    std::function<int()> call;
    int error;
  } const refusals[] = {
      {"a file not named in UTF-8", [&] { return writeFile(design / notText, "x"); }, EILSEQ},
      {"a folder not named in UTF-8", [&] { return mkdirFails(notText); }, EILSEQ},
      {"a rename to a name not in UTF-8", [&] { return renameFails(notText); }, EILSEQ},
      {"a file named in 256 bytes", [&] { return writeFile(design / tooLong, "x"); }, ENAMETOOLONG},
      {"a folder named in 256 bytes", [&] { return mkdirFails(tooLong); }, ENAMETOOLONG},
      {"a rename to 256 bytes", [&] { return renameFails(tooLong); }, ENAMETOOLONG},
      {"a look-up of 256 bytes", [&] { return errnoOf([&] { return ::access((design / tooLong).c_str(), F_OK); }); },
       ENAMETOOLONG},
  };
  f.service.clearRequests();
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), r.error);
  }
  EXPECT_EQ(writeFile(design / tooLong.substr(1), "fits"), 0) << "255 bytes are a name";
  ASSERT_EQ(::unlink((design / tooLong.substr(1)).c_str()), 0) << errno;
  settle();
  EXPECT_EQ(changes(f.service), 0u);
  EXPECT_EQ(contents(report), "hello");
}

// An editor that keeps its backup (vim's "backup"): the document steps aside under "name~", a new
// document is written, and the backup keeps the old bytes, read back here before and after the
// new version is sent, whether or not the old bytes were ever downloaded.
TEST_F(MountedWritesTest, AKeptEditorBackupReadsBackTheOldBytes) {
  mount();
  struct Case {
    const char* name;
    std::string id;
    fs::path file;
    std::string old;
    bool readBefore;
  } cases[] = {
      {"downloaded before the save", "f1", design / "report.txt", "hello", true},
      {"never downloaded", "f3", design / "old.txt", "old", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readBefore) {
      EXPECT_EQ(contents(c.file), c.old);
    }
    const fs::path backup = c.file.string() + "~";
    ASSERT_EQ(::rename(c.file.c_str(), backup.c_str()), 0) << errno;
    ASSERT_EQ(writeFile(c.file, "the new text"), 0);
    EXPECT_EQ(itemStatus(backup), "local-only");
    EXPECT_EQ(contents(backup), c.old);
    settle();
    EXPECT_EQ(newestBytes(c.id), "the new text");
    EXPECT_EQ(contents(backup), c.old);
    EXPECT_EQ(contents(c.file), "the new text");
  }
}

// vim's save split by a restart at each step: the document stepped aside under its backup name,
// the new document written; the next host takes the save up where it stood.
TEST_F(MountedWritesTest, AnEditorsSaveSplitByARestartStaysOneNewVersionOfTheItem) {
  const fs::path file = design / "old.txt";
  const fs::path backup = design / "old.txt~";
  struct Case {
    const char* restartAfter;
    int stepsBefore;  // of: rename to the backup, write the new document, delete the backup
  };
  const Case cases[] = {{"the rename to the backup", 1}, {"the new document", 2}};
  int versions = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restartAfter);
    const std::string bytes = std::string("saved across a restart after ") + c.restartAfter;
    const std::function<void()> steps[] = {
        [&] { ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno; },
        [&] { ASSERT_EQ(writeFile(file, bytes), 0); },
        [&] { ASSERT_EQ(::unlink(backup.c_str()), 0) << errno; },
    };
    mount();
    f.service.clearRequests();
    for (int i = 0; i < c.stepsBefore; ++i) steps[i]();
    stopOnceReleased();
    mount();
    std::set<std::string> shown{"Docs", "old.txt~", "report.txt"};
    if (c.stepsBefore > 1) shown.insert("old.txt");
    EXPECT_EQ(names(design), shown);
    for (int i = c.stepsBefore; i < 3; ++i) steps[i]();

    settle();
    versions += 1;
    EXPECT_EQ(f.service.versions("f3").size(), static_cast<std::size_t>(versions));
    EXPECT_EQ(newestBytes("f3"), bytes);
    EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 0u);
    EXPECT_TRUE(f.service.requests("PATCH", "contents/trash").empty());
    EXPECT_EQ(identifierAt(file), "f3");
    EXPECT_EQ(contents(file), bytes);
    EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
    domain.reset();
  }
}

}  // namespace
}  // namespace orvane::test
