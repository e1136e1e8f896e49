// The journal's order against answers that come late: the service's requests are held at its
// gate while the user goes on, so each answer lands after the local change it used to race.

#include <sys/time.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "tests/fileprovider/host/FreezingExtension.h"
#include "tests/fileprovider/host/MountedDomainFixture.h"
#include "tests/fileprovider/host/OtherClient.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

class MountedJournalTest : public MountedDomainTest {
 public:
  static void put(const fs::path& file, const std::string& bytes, int flags = O_CREAT | O_WRONLY | O_TRUNC) {
    const int fd = ::open(file.c_str(), flags, 0644);
    ASSERT_GE(fd, 0) << file << ": " << errno;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << errno;
    ASSERT_EQ(::close(fd), 0) << errno;
  }

 protected:
  void settle() {
    ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
    clock->advance(1s);
    ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  }
  // The service answers again once the journal has the answers of what it tried meanwhile; then
  // what waited goes.
  void endOutage() {
    ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
    f.service.setUnavailable(false);
    domain->errorResolved();
    settle();
    settle();
  }
  // The mount takes in what the mirror was told: the host lists the mirror again.
  void listTheMirrorAgain() {
    db->bumpContentGeneration(ExtensionFixture::domain);
    domain->signalEnumerator();
    ASSERT_TRUE(domain->waitUntilCurrent(kLimit));
  }
  // Writes bytes to file and lets the file settle, so its upload goes: gate holds it at the service.
  void holdUploadOf(const fs::path& file, const std::string& bytes, std::shared_ptr<testing::RequestGate>& gate) {
    gate = f.service.gate("POST", "*");
    put(file, bytes);
    ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
    clock->advance(1s);
    ASSERT_TRUE(gate->waitUntilHeld(1));
  }
  std::string newestBytes(const std::string& id) const {
    const auto versions = f.service.versions(id);
    if (versions.empty()) return "no versions";
    const auto content = f.service.versionContent(id, versions.back().id);
    return content && content->bytes ? *content->bytes : "no bytes";
  }
  std::string identifierAt(const fs::path& file) const {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return "errno " + std::to_string(errno);
    const auto item = domain->replica().item(st.st_ino);
    return item ? item->identifier : "none";
  }
  // What the service holds, as a mount made from nothing but the mirror and the service shows it.
  std::set<std::string> namesOnTheService(const fs::path& folder) {
    domain.reset();
    fs::remove_all(f.home.path() / "FileProvider/q1");
    fs::remove_all(f.home.path() / "Caches/FileProvider/q1");
    mount();
    return names(folder);
  }
  // The files right in the workspace's top as the service's model holds them, whatever this client
  // was told: a name held twice shows as "name#2".
  std::set<std::string> topFilesOnTheService() const {
    std::set<std::string> files;
    for (const auto& [path, id] : f.service.workspaceTree("q1", "w1")) {
      if (path.find('/') == std::string::npos) files.insert(path);
    }
    return files;
  }
};

// A file renamed over another, then saved the way vim saves (the document to its backup, a new
// document, the backup gone) before the service has answered the rename: the rename's answer
// belongs to the new document, which keeps its name here and is the item's next version there.
TEST_F(MountedJournalTest, ARenameAnsweredAfterABackupSaveStaysWithTheNewDocument) {
  mount();
  auto gate = f.service.gate("PATCH", "*");
  ASSERT_EQ(::rename((design / "old.txt").c_str(), (design / "report.txt").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  const fs::path report = design / "report.txt";
  const fs::path backup = design / "report.txt~";
  ASSERT_EQ(::rename(report.c_str(), backup.c_str()), 0) << errno;
  put(report, "saved");
  ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
  gate->open();
  settle();

  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "report.txt"}));
  EXPECT_EQ(contents(report), "saved");
  EXPECT_EQ(identifierAt(report), "f3");
  EXPECT_EQ(newestBytes("f3"), "saved");
  EXPECT_TRUE(f.service.requests("POST", "files/regular").empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "report.txt"}));
  EXPECT_EQ(contents(report), "saved");
}

// A folder not made yet on the service, moved into one made after it, with another change
// between the two in the journal: it is made where it was, then moved, and nothing waits for ever.
TEST_F(MountedJournalTest, AFolderMovedIntoALaterFolderIsMadeThenMoved) {
  mount();
  auto gate = f.service.gate("POST", "*");
  ASSERT_EQ(::mkdir((design / "P").c_str(), 0755), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::mkdir((design / "P/F").c_str(), 0755), 0) << errno;
  ASSERT_EQ(::rename((design / "old.txt").c_str(), (design / "older.txt").c_str()), 0) << errno;
  ASSERT_EQ(::mkdir((design / "G").c_str(), 0755), 0) << errno;
  ASSERT_EQ(::rename((design / "P/F").c_str(), (design / "G/F").c_str()), 0) << errno;
  gate->open();
  settle();

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "G", "P", "older.txt", "report.txt"}));
  EXPECT_EQ(names(design / "G"), std::set<std::string>{"F"});
  EXPECT_TRUE(names(design / "P").empty());
}

// The same folder moved on again, to where its creation could go at once: it ends where the user
// left it, not in the folder it was moved through.
TEST_F(MountedJournalTest, AFolderMovedOnAfterAMoveIntoALaterFolderEndsWhereItWasLeft) {
  mount();
  auto gate = f.service.gate("POST", "*");
  ASSERT_EQ(::mkdir((design / "P").c_str(), 0755), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::mkdir((design / "P/F").c_str(), 0755), 0) << errno;
  ASSERT_EQ(::mkdir((design / "G").c_str(), 0755), 0) << errno;
  ASSERT_EQ(::rename((design / "P/F").c_str(), (design / "G/F").c_str()), 0) << errno;
  ASSERT_EQ(::rename((design / "G/F").c_str(), (design / "H").c_str()), 0) << errno;
  put(design / "H/note.txt", "kept");
  gate->open();
  settle();

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "G", "H", "P", "old.txt", "report.txt"}));
  EXPECT_TRUE(names(design / "G").empty());
  EXPECT_EQ(contents(design / "H/note.txt"), "kept");
}

// A folder made here and removed before the service made it, after a folder made in it has
// moved out: it is made and removed there, so what was made in it can be made at all.
TEST_F(MountedJournalTest, AFolderRemovedBeforeItWasMadeStillHoldsWhatWasMadeInIt) {
  mount();
  auto gate = f.service.gate("POST", "*");
  ASSERT_EQ(::mkdir((design / "P").c_str(), 0755), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::mkdir((design / "Q").c_str(), 0755), 0) << errno;
  ASSERT_EQ(::mkdir((design / "Q/F").c_str(), 0755), 0) << errno;
  ASSERT_EQ(::rename((design / "old.txt").c_str(), (design / "older.txt").c_str()), 0) << errno;
  ASSERT_EQ(::rename((design / "Q/F").c_str(), (design / "P/F").c_str()), 0) << errno;
  ASSERT_EQ(::rmdir((design / "Q").c_str()), 0) << errno;
  gate->open();
  settle();

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "P", "older.txt", "report.txt"}));
  EXPECT_EQ(names(design / "P"), std::set<std::string>{"F"});
}

// A new file renamed into another folder and to another extension while its creation is held
// at the service: once made, the item takes the name typed here, here and there.
TEST_F(MountedJournalTest, ANewFileRenamedWhileItIsBeingCreatedKeepsTheTypedName) {
  mount();
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / "a.txt", "typed", gate));
  ASSERT_EQ(::rename((design / "a.txt").c_str(), (design / "Docs/a.md").c_str()), 0) << errno;
  gate->open();
  settle();

  EXPECT_EQ(names(design / "Docs"), (std::set<std::string>{"a.md", "note.txt"}));
  EXPECT_EQ(contents(design / "Docs/a.md"), "typed");
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
  EXPECT_EQ(names(design / "Docs"), (std::set<std::string>{"a.md", "note.txt"}));
  EXPECT_EQ(contents(design / "Docs/a.md"), "typed");
}

// A file renamed across extensions while an earlier change is held at the service, then saved
// the way vim saves before the rename went: the new document is the renamed item's next version.
TEST_F(MountedJournalTest, ARetypedFileSavedBeforeTheRetypeWentKeepsTheSave) {
  mount();
  auto gate = f.service.gate("PATCH", "*");
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "report2.txt").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  const fs::path file = design / "old.md";
  const fs::path backup = design / "old.md~";
  ASSERT_EQ(::rename((design / "old.txt").c_str(), file.c_str()), 0) << errno;
  ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno;
  put(file, "saved");
  ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
  gate->open();
  settle();
  settle();

  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.md", "report2.txt"}));
  EXPECT_EQ(contents(file), "saved");
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.md", "report2.txt"}));
  EXPECT_EQ(contents(file), "saved");
}

// A file renamed across extensions, written once the new item shows here while the old item's
// deletion is held at the service: the edit began on the new item, so it is its next version,
// not a conflict.
TEST_F(MountedJournalTest, AnEditOfARetypedFileMadeAfterTheNewItemShowedIsSent) {
  mount();
  auto gate = f.service.gate("PATCH", "*");
  const fs::path file = design / "old.md";
  ASSERT_EQ(::rename((design / "old.txt").c_str(), file.c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  put(file, "saved");
  gate->open();
  settle();

  EXPECT_EQ(itemStatus(file), "cached");
  EXPECT_EQ(contents(file), "saved");
  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.md", "report.txt"}));
  EXPECT_EQ(contents(file), "saved");
}

// A file renamed across extensions while the old item's deletion is held at the service, and the
// service's changes are enumerated meanwhile: the old item, still there, never shows again under
// its old name, here or once its deletion is answered.
TEST_F(MountedJournalTest, ARetypedFilesOldItemDoesNotComeBackWhileItsDeletionWaits) {
  mount();
  auto gate = f.service.gate("PATCH", "*");
  ASSERT_EQ(::rename((design / "old.txt").c_str(), (design / "old").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old", "report.txt"}));
  gate->open();
  settle();
  ASSERT_TRUE(domain->waitUntilCurrent(kLimit));

  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old", "report.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old", "report.txt"}));
}

// The same when the service refuses the old item's deletion: it waits in the journal to go
// again, and the old item stays hidden until it goes.
TEST_F(MountedJournalTest, ARetypedFilesOldItemStaysHiddenWhileItsDeletionWaitsToGoAgain) {
  mount();
  f.service.scriptError("PATCH", "contents/trash", 403);
  f.service.scriptError("PATCH", "contents/trash", 403);
  ASSERT_EQ(::rename((design / "old.txt").c_str(), (design / "old").c_str()), 0) << errno;
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  ASSERT_FALSE(domain->replica().namespaceOps().empty());
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old", "report.txt"}));
  clock->advance(1min);
  settle();

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old", "report.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old", "report.txt"}));
}

// A file removed while its edit is held at the service, and the service's changes listed
// meanwhile: the item, listed again while it still stands there, goes from the mount once the
// deletion that follows the edit is answered.
TEST_F(MountedJournalTest, AFileRemovedWhileItsEditIsHeldAndListedAgainStaysRemoved) {
  mount();
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / "report.txt", "edited", gate));
  ASSERT_EQ(::unlink((design / "report.txt").c_str()), 0) << errno;
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  gate->open();
  settle();
  ASSERT_TRUE(domain->waitUntilQuiet([] { return std::size_t{0}; }, kLimit));

  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt"}));
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt"}));
}

// A synced document stepped aside under a backup name, alone or with a new document already under
// its name, and the service's changes listed meanwhile: the service still lists the item under
// the document's name, yet the backup keeps its name and old bytes here, and the new document its.
TEST_F(MountedJournalTest, ABackupKeepsItsNameWhenItsItemIsListedAgain) {
  struct Case {
    const char* name;
    const char* document;
    std::optional<std::string> saved;  // a new document under the old name, not sent yet
  };
  const Case cases[] = {
      {"the editor is slow", "report.txt", std::nullopt},
      {"a new document waits to be sent", "old.txt", "saved"},
  };
  mount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path document = design / c.document;
    const fs::path backup = design / (std::string(c.document) + "~");
    const std::string old = contents(document);
    const auto before = names(design);
    ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
    if (c.saved) put(document, *c.saved);
    db->bumpContentGeneration(ExtensionFixture::domain);
    domain->signalEnumerator();
    ASSERT_TRUE(domain->waitUntilCurrent(kLimit));

    auto expected = before;
    expected.insert(backup.filename().string());
    if (!c.saved) expected.erase(c.document);
    EXPECT_EQ(names(design), expected);
    EXPECT_EQ(contents(backup), old);
    if (c.saved) {
      EXPECT_EQ(contents(document), *c.saved);
    }
    settle();
    EXPECT_EQ(names(design), expected);
    EXPECT_EQ(contents(backup), old);
  }
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
  EXPECT_EQ(contents(design / "old.txt"), "saved");
}

// A file renamed across extensions, then stepped aside under a backup name (and a new document
// saved under its name) before the service has answered the rename: the backup keeps its name and
// bytes; dropped, it leaves nothing on the service, kept under a real name it is one file there.
// Also when the file had an edit not sent yet: the backup keeps that edit, never the new item.
class RetypedBackupTest : public MountedJournalTest,
                          public ::testing::WithParamInterface<std::tuple<bool, bool, bool>> {};

TEST_P(RetypedBackupTest, TheBackupStaysWhenTheRetypeIsAnswered) {
  const auto [saved, keptAfter, edited] = GetParam();
  mount();
  const fs::path renamed = design / "report.md";
  const fs::path backup = design / "report.md~";
  const fs::path kept = design / "kept.md";
  if (edited) put(design / "report.txt", "edited");
  const std::string old = contents(design / "report.txt");
  auto gate = f.service.gate("POST", "*");
  ASSERT_EQ(::rename((design / "report.txt").c_str(), renamed.c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::rename(renamed.c_str(), backup.c_str()), 0) << errno;
  if (saved) put(renamed, "saved");
  gate->open();
  settle();
  settle();

  std::set<std::string> expected{"Docs", "old.txt", "report.md~"};
  if (saved) expected.insert("report.md");
  EXPECT_EQ(names(design), expected);
  EXPECT_EQ(contents(backup), old);
  if (keptAfter) {
    ASSERT_EQ(::rename(backup.c_str(), kept.c_str()), 0) << errno;
    expected.insert("kept.md");
  } else {
    ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
  }
  expected.erase("report.md~");
  settle();
  settle();

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), expected);
  if (keptAfter) {
    EXPECT_EQ(contents(kept), old);
  }
  if (saved) {
    EXPECT_EQ(contents(renamed), "saved");
  }
}

INSTANTIATE_TEST_SUITE_P(Editor, RetypedBackupTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "NewDocumentSaved" : "Slow") +
                                  (std::get<1>(info.param) ? "BackupKept" : "BackupDropped") +
                                  (std::get<2>(info.param) ? "AfterAnEdit" : "");
                         });

// A folder renamed while its creation is held at the service: the creation's answer names it as
// it was made, but the mount keeps the typed name while the rename waits its turn.
TEST_F(MountedJournalTest, AnAnswerDoesNotUndoARenameStillInTheJournal) {
  mount();
  auto creations = f.service.gate("POST", "*");
  auto changes = f.service.gate("PATCH", "*");
  ASSERT_EQ(::mkdir((design / "P").c_str(), 0755), 0) << errno;
  ASSERT_TRUE(creations->waitUntilHeld(1));
  ASSERT_EQ(::rename((design / "P").c_str(), (design / "Q").c_str()), 0) << errno;
  creations->open();
  ASSERT_TRUE(changes->waitUntilHeld(1));
  ASSERT_TRUE(domain->waitUntilQuiet([&] { return static_cast<std::size_t>(changes->held()); }, kLimit));
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "Q", "old.txt", "report.txt"}));

  changes->open();
  settle();
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "Q", "old.txt", "report.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "Q", "old.txt", "report.txt"}));
}

// A new file saved the way vim saves while its creation is held at the service: the backup name
// never reaches the service, and the file made under it goes once it is made.
TEST_F(MountedJournalTest, ABackupSaveDuringANewFilesCreationSendsNoBackupName) {
  mount();
  const fs::path file = design / "a.txt";
  const fs::path backup = design / "a.txt~";
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(file, "first", gate));
  ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno;
  put(file, "second");
  ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
  gate->open();
  settle();

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  for (const auto& r : f.service.requests()) EXPECT_EQ(r.body.find("a.txt~"), std::string::npos) << r.body;
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "a.txt", "old.txt", "report.txt"}));
  EXPECT_EQ(contents(file), "second");
}

// A file renamed across extensions, then replaced by another file renamed over it before the
// service made the renamed copy: the copy the rename makes is what the replacement deletes.
TEST_F(MountedJournalTest, AFileRenamedOverARetypedOneLeavesNoCopyBehind) {
  mount();
  auto gate = f.service.gate("POST", "*");
  ASSERT_EQ(::rename((design / "old.txt").c_str(), (design / "old.md").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "old.md").c_str()), 0) << errno;
  gate->open();
  settle();

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.md"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.md"}));
  EXPECT_EQ(contents(design / "old.md"), "hello");
}

// A new file renamed across extensions while its creation is under way, and the creation fails
// once: it is sent again before the rename, which waits for the item it makes.
TEST_F(MountedJournalTest, ANewFilesCreationThatFailedGoesBeforeItsRenameAcrossExtensions) {
  mount();
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / "new.txt", "fresh", gate));
  ASSERT_EQ(::rename((design / "new.txt").c_str(), (design / "new.md").c_str()), 0) << errno;
  f.service.setUnavailable(true);
  gate->open();
  ASSERT_NO_FATAL_FAILURE(endOutage());

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "new.md", "old.txt", "report.txt"}));
  EXPECT_EQ(contents(design / "new.md"), "fresh");
}

// A folder made just before the service stopped answering: the service made it, but the answer
// was lost. Once the service is back the folder is found there and taken, not made again, and
// the folder the user filled meanwhile keeps its name and everything put in it; also when the
// host is killed during the outage and the next one sends the creation.
class LostFolderAnswerTest : public MountedJournalTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostFolderAnswerTest, TheFolderIsMadeOnceAndKeepsItsNameAndContents) {
  const bool killHost = GetParam();
  mount();
  const fs::path work = design / "W";
  f.service.dropAnswerAfterCommit("POST", "folders");
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0) << errno;
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  f.service.setUnavailable(true);
  put(work / "a.txt", "first");
  ASSERT_EQ(::mkdir((work / "sub").c_str(), 0755), 0) << errno;
  put(work / "sub" / "b.txt", "second");
  settle();
  if (killHost) {
    domain->abandon();
    domain.reset();
    mount();
  }
  // The mirror hears of the folder the lost answer named (the service's first folder) meanwhile.
  db->upsert({row("folder-1", "w1", "folder", "W")});
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  // What the journal tried during the outage has its answer before the service is back.
  ASSERT_NO_FATAL_FAILURE(endOutage());

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  const std::set<std::string> top{"Docs", "W", "old.txt", "report.txt"};
  EXPECT_EQ(names(design), top);
  EXPECT_EQ(names(work), (std::set<std::string>{"a.txt", "sub"}));
  std::size_t madeW = 0;
  for (const auto& r : f.service.requests("POST", "folders")) madeW += r.body.find("\"W\"") != std::string::npos;
  EXPECT_EQ(madeW, 1u);
  EXPECT_EQ(namesOnTheService(design), top);
  EXPECT_EQ(names(work), (std::set<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(contents(work / "a.txt"), "first");
  EXPECT_EQ(contents(work / "sub" / "b.txt"), "second");
}

INSTANTIATE_TEST_SUITE_P(Outage, LostFolderAnswerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HostKilledDuringIt" : "OneHost");
                         });

// The same lost answer, then the folder renamed during the outage: the folder the service made
// is found where the request went and renamed, so none is left behind under the old name.
TEST_F(MountedJournalTest, AFolderWhoseAnswerWasLostFollowsARenameDuringTheOutage) {
  mount();
  const fs::path work = design / "W";
  const fs::path renamed = design / "V";
  f.service.dropAnswerAfterCommit("POST", "folders");
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0) << errno;
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  f.service.setUnavailable(true);
  ASSERT_EQ(::rename(work.c_str(), renamed.c_str()), 0) << errno;
  put(renamed / "a.txt", "first");
  settle();
  // The mirror hears of the folder the lost answer named meanwhile.
  db->upsert({row("folder-1", "w1", "folder", "W")});
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  ASSERT_NO_FATAL_FAILURE(endOutage());

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  const std::set<std::string> top{"Docs", "V", "old.txt", "report.txt"};
  EXPECT_EQ(names(design), top);
  EXPECT_EQ(namesOnTheService(design), top);
  EXPECT_EQ(names(renamed), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(contents(renamed / "a.txt"), "first");
}

// And removed during the outage: the folder the service made is found and deleted. One whose
// creation the service never made goes without a word to it.
class FolderRemovedDuringTheOutageTest : public MountedJournalTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FolderRemovedDuringTheOutageTest, NoFolderIsLeftOnTheService) {
  const bool answerLost = GetParam();
  mount();
  const fs::path work = design / "W";
  if (answerLost) {
    f.service.dropAnswerAfterCommit("POST", "folders");
  } else {
    f.service.setUnavailable(true);
  }
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0) << errno;
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  f.service.setUnavailable(true);
  ASSERT_EQ(::rmdir(work.c_str()), 0) << errno;
  settle();
  if (answerLost) {
    db->upsert({row("folder-1", "w1", "folder", "W")});
    db->bumpContentGeneration(ExtensionFixture::domain);
    domain->signalEnumerator();
    ASSERT_TRUE(domain->waitUntilCurrent(kLimit));
  }
  ASSERT_NO_FATAL_FAILURE(endOutage());

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  const std::set<std::string> top{"Docs", "old.txt", "report.txt"};
  EXPECT_EQ(names(design), top);
  EXPECT_EQ(namesOnTheService(design), top);
}

INSTANTIATE_TEST_SUITE_P(Creation, FolderRemovedDuringTheOutageTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AnswerLost" : "NeverMade");
                         });

// A file renamed across extensions is a new item on the service, made from bytes this machine
// held: an edit of it while the service cannot be reached starts from those bytes at once, also
// after its extension is dropped during the outage.
TEST_F(MountedJournalTest, ARetypedFileIsEditedWhileTheServiceCannotBeReached) {
  mount();
  put(design / "report.txt", "local", O_WRONLY | O_TRUNC);
  settle();
  const fs::path moved = design / "Docs" / "report.rst";
  for (const auto& [from, to] : {std::pair{design / "report.txt", design / "report.md"},
                                 std::pair{design / "report.md", design / "report.rst"},
                                 std::pair{design / "report.rst", moved}}) {
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << ": " << errno;
    settle();
  }
  ASSERT_EQ(identifierAt(moved).find("f1"), std::string::npos);  // a new item

  f.service.setUnavailable(true);
  const fs::path dropped = design / "Docs" / "report";
  ASSERT_EQ(::rename(moved.c_str(), dropped.c_str()), 0) << errno;
  // The journal tries the rename in the background meanwhile; the write waits for nothing.
  const auto started = std::chrono::steady_clock::now();
  put(dropped, " more", O_WRONLY | O_APPEND);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(contents(dropped), "local more");
  ASSERT_NO_FATAL_FAILURE(endOutage());
  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_EQ(namesOnTheService(design / "Docs"), (std::set<std::string>{"note.txt", "report"}));
  EXPECT_EQ(contents(dropped), "local more");
}

// A save whose answer was lost as the service stopped answering, then an edit during the outage:
// the version the lost answer made is this machine's own, so once the service is back the edit
// goes on from it, with no conflict and nothing kept aside, even when the mirror has heard of that
// version meanwhile.
TEST_F(MountedJournalTest, AnEditAfterASaveWhoseAnswerWasLostIsNoConflictWithThatSave) {
  mount();
  const fs::path report = design / "report.txt";
  ASSERT_EQ(::rename(report.c_str(), (design / "draft.txt").c_str()), 0) << errno;
  ASSERT_EQ(::rename((design / "draft.txt").c_str(), report.c_str()), 0) << errno;
  settle();
  put(design / ".goutputstream-1", "saved");
  ASSERT_EQ(::rename((design / ".goutputstream-1").c_str(), report.c_str()), 0) << errno;
  f.service.dropAnswerAfterCommit("POST", "files/f1/versions");
  settle();
  ASSERT_EQ(newestBytes("f1"), "saved");  // made, but unanswered
  f.service.setUnavailable(true);
  ASSERT_EQ(::truncate(report.c_str(), 1), 0) << errno;
  ASSERT_EQ(::utimes(report.c_str(), nullptr), 0) << errno;
  settle();
  // The mirror hears of the version the lost answer made.
  db->setActiveVersion("f1", f.service.versions("f1").back().id, 5);
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  ASSERT_NO_FATAL_FAILURE(endOutage());

  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_EQ(itemStatus(report), "cached");
  EXPECT_EQ(contents(report), "s");
  EXPECT_EQ(newestBytes("f1"), "s");
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
}

// Another device saves the file just before this one's edit goes, and this one's mirror has not
// heard of that save: the other device's version shows, at its own size, so that an append lands
// right after its bytes rather than after a gap the size of the version the edit began from.
// An editor's backup whose document has not been saved anew yet keeps its name when the mirror
// next lists the item under the name the service knows: the service never hears of the backup.
TEST_F(MountedJournalTest, ABackupKeepsItsNameWhenTheMirrorListsItsItemAgain) {
  mount();
  const fs::path report = design / "report.txt";
  put(report, "edited");
  settle();
  ASSERT_EQ(::rename(report.c_str(), (design / "report.txt~").c_str()), 0) << errno;
  settle();
  db->setActiveVersion("f1", *db->item("f1")->activeVersionId, 6);
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  settle();
  EXPECT_TRUE(fs::exists(design / "report.txt~"));
  EXPECT_FALSE(fs::exists(report));
}

// Editors' backups in a folder the user then moves: each is found at its new path, to be kept
// under a real name with the document's old bytes or dropped.
TEST_F(MountedJournalTest, BackupsInAMovedFolderAreKeptOrDroppedThere) {
  mount();
  const fs::path folder = design / "Drafts";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << errno;
  put(folder / "a.txt", "old a");
  put(folder / "b.txt", "old b");
  settle();
  for (const char* name : {"a.txt", "b.txt"}) {
    ASSERT_EQ(::rename((folder / name).c_str(), (folder / (std::string(name) + "~")).c_str()), 0) << errno;
    put(folder / name, std::string("new ") + name[0]);
  }
  settle();
  const fs::path moved = design / "Docs" / "Moved";
  ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0) << errno;
  settle();
  EXPECT_EQ(::rename((moved / "a.txt~").c_str(), (moved / "kept.txt").c_str()), 0) << errno;
  EXPECT_EQ(::unlink((moved / "b.txt~").c_str()), 0) << errno;
  settle();
  settle();
  EXPECT_EQ(names(moved), (std::set<std::string>{"a.txt", "b.txt", "kept.txt"}));
  EXPECT_EQ(contents(moved / "kept.txt"), "old a");
  EXPECT_EQ(namesOnTheService(moved), (std::set<std::string>{"a.txt", "b.txt", "kept.txt"}));
  EXPECT_EQ(contents(moved / "kept.txt"), "old a");
}

class SaveUnheardOfTest : public MountedJournalTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SaveUnheardOfTest, ShowsAtItsOwnSize) {
  const std::string theirs = GetParam();
  mount();
  const fs::path report = design / "report.txt";  // "hello"
  OtherClient otherDevice(f.service, "u1");
  ASSERT_NO_THROW(otherDevice.save(*db->item("f1"), theirs));
  put(report, "mine");
  settle();
  ASSERT_EQ(itemStatus(report), "conflict");
  struct stat st {};
  ASSERT_EQ(::stat(report.c_str(), &st), 0) << errno;
  EXPECT_EQ(st.st_size, static_cast<off_t>(theirs.size()));
  put(report, "+", O_WRONLY | O_APPEND);
  settle();
  EXPECT_EQ(contents(report), theirs + "+");
  EXPECT_EQ(newestBytes("f1"), theirs + "+");
}

INSTANTIATE_TEST_SUITE_P(AnotherDevice, SaveUnheardOfTest, ::testing::Values("hi", "a good deal longer than hello"),
                         [](const auto& info) { return info.param.size() < 5 ? "Shorter" : "Longer"; });

// A backup save (the document stepped aside under "~", a new document under its name), then the
// backup renamed to a name that is sent: the backup becomes a file of the service under that
// name with the old bytes, shows as waiting until it is, and takes edits like any file.
TEST_F(MountedJournalTest, ABackupRenamedToANameThatIsSentBecomesAFileOfTheService) {
  struct Case {
    const char* name;
    fs::path target;                    // relative to the workspace
    std::set<std::string> inWorkspace;  // on the service, after
    std::string backupEdit;             // appended to the backup before it is renamed
    fs::path via;                       // a keep-local name it takes first
  };
  const Case cases[] = {
      {"another name", "report-old.txt", {"Docs", "old.txt", "report-old.txt", "report.txt"}, "", ""},
      {"another folder", "Docs/prev.txt", {"Docs", "old.txt", "report.txt"}, "", ""},
      {"over a synced file", "old.txt", {"Docs", "old.txt", "report.txt"}, "", ""},
      {"edited as a backup", "report-old.txt", {"Docs", "old.txt", "report-old.txt", "report.txt"}, "+b", ""},
      {"through another backup name", "report-old.txt", {"Docs", "old.txt", "report-old.txt", "report.txt"}, "",
       "report.bak~"},
  };
  mount();
  const fs::path report = design / "report.txt";
  const fs::path backup = design / "report.txt~";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path kept = design / c.target;
    put(report, "v1");
    settle();
    ASSERT_EQ(::rename(report.c_str(), backup.c_str()), 0) << errno;
    put(report, "v2");
    if (!c.backupEdit.empty()) put(backup, c.backupEdit, O_WRONLY | O_APPEND);
    fs::path from = backup;
    if (!c.via.empty()) {
      ASSERT_EQ(::rename(from.c_str(), (design / c.via).c_str()), 0) << errno;
      from = design / c.via;
    }
    ASSERT_EQ(::rename(from.c_str(), kept.c_str()), 0) << errno;
    EXPECT_EQ(itemStatus(kept), "pending");
    settle();
    EXPECT_EQ(itemStatus(kept), "cached");
    put(kept, "+more", O_WRONLY | O_APPEND);
    settle();

    const std::string bytes = "v1" + c.backupEdit + "+more";
    EXPECT_TRUE(domain->replica().stagedWrites().empty());
    EXPECT_TRUE(domain->replica().holds().empty());
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(contents(kept), bytes);
    EXPECT_EQ(namesOnTheService(design), c.inWorkspace);
    EXPECT_EQ(names(design / "Docs").contains("prev.txt"), c.target == "Docs/prev.txt");
    EXPECT_EQ(contents(kept), bytes);
    EXPECT_EQ(contents(report), "v2");
    if (c.target != "old.txt") {
      ASSERT_EQ(::unlink(kept.c_str()), 0) << errno;
    }
  }
}

// A file renamed or removed while its upload (a new file's creation, or an edit) is with the
// service, the answer coming late or, in an outage, not at all: the names the user left are what
// both this machine and the service show, with the user's last bytes.
TEST_F(MountedJournalTest, AFileRenamedOrRemovedDuringItsUploadEndsAsTheUserLeftIt) {
  enum class Answer {
    late,
    outage,  // the service stops answering before it answers the upload
    lost,    // the service makes the file, and its answer is lost
  };
  struct Case {
    const char* name;
    // "a.txt" (new) or "report.txt" (synced), written "first"; none: the steps' uploads are held
    const char* uploaded;
    Answer answer;
    std::function<void(const fs::path& design)> steps;  // while the upload is held
    std::set<std::string> kept;
    std::map<std::string, std::string> bytes;
  };
  const auto mv = [](const fs::path& from, const fs::path& to) {
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << ": " << errno;
  };
  const auto rm = [](const fs::path& file) { ASSERT_EQ(::unlink(file.c_str()), 0) << file << ": " << errno; };
  std::shared_ptr<testing::RequestGate> gate;
  const Case cases[] = {
      {"unlinked in an outage", "a.txt", Answer::outage, [&](const fs::path& d) { rm(d / "a.txt"); },
       {"Docs", "old.txt", "report.txt"}, {}},
      {"renamed over a synced file", "a.txt", Answer::late, [&](const fs::path& d) { mv(d / "a.txt", d / "report.txt"); },
       {"Docs", "old.txt", "report.txt"}, {{"report.txt", "first"}}},
      {"edited, renamed over a synced file in an outage", "a.txt", Answer::outage,
       [&](const fs::path& d) {
         put(d / "a.txt", "second");
         mv(d / "a.txt", d / "report.txt");
       },
       {"Docs", "old.txt", "report.txt"}, {{"report.txt", "second"}}},
      {"renamed over a new file", "a.txt", Answer::late,
       [&](const fs::path& d) {
         put(d / "b.txt", "b");
         mv(d / "a.txt", d / "b.txt");
       },
       {"Docs", "b.txt", "old.txt", "report.txt"}, {{"b.txt", "first"}}},
      {"renamed over a new file being created", "a.txt", Answer::late,
       [&](const fs::path& d) {
         put(d / "b.txt", "b");
         const auto held = [&] { return static_cast<std::size_t>(gate->held()); };
         ASSERT_TRUE(domain->waitUntilQuiet(held, kLimit));
         clock->advance(1s);
         ASSERT_TRUE(gate->waitUntilHeld(2));
         mv(d / "a.txt", d / "b.txt");
       },
       {"Docs", "b.txt", "old.txt", "report.txt"}, {{"b.txt", "first"}}},
      {"extension dropped, then saved", "a.txt", Answer::late,
       [&](const fs::path& d) {
         mv(d / "a.txt", d / "a");
         put(d / "a.tmp", "saved");
         mv(d / "a.tmp", d / "a");
         put(d / "a", "saved again");
       },
       {"Docs", "a", "old.txt", "report.txt"}, {{"a", "saved again"}}},
      {"answer lost, unlinked", "a.txt", Answer::lost, [&](const fs::path& d) { rm(d / "a.txt"); },
       {"Docs", "old.txt", "report.txt"}, {}},
      {"answer lost, a new file renamed over it", "a.txt", Answer::lost,
       [&](const fs::path& d) {
         put(d / "b.txt", "b");
         mv(d / "b.txt", d / "a.txt");
       },
       {"Docs", "a.txt", "old.txt", "report.txt"}, {{"a.txt", "b"}}},
      {"edit: unlinked in an outage", "report.txt", Answer::outage, [&](const fs::path& d) { rm(d / "report.txt"); },
       {"Docs", "old.txt"}, {}},
      {"edit: renamed over another in an outage", "report.txt", Answer::outage,
       [&](const fs::path& d) { mv(d / "report.txt", d / "old.txt"); }, {"Docs", "old.txt"}, {{"old.txt", "first"}}},
      {"edit: extension dropped, then saved", "report.txt", Answer::late,
       [&](const fs::path& d) {
         mv(d / "report.txt", d / "report");
         put(d / "report.tmp", "saved");
         mv(d / "report.tmp", d / "report");
         put(d / "report", "saved again");
       },
       {"Docs", "old.txt", "report"}, {{"report", "saved again"}}},
      {"extension dropped, saved while the new item is made", nullptr, Answer::late,
       [&](const fs::path& d) {
         mv(d / "report.txt", d / "report");
         ASSERT_TRUE(gate->waitUntilHeld(1));
         put(d / "report.tmp", "saved");
         mv(d / "report.tmp", d / "report");
         put(d / "report", "saved again");
       },
       {"Docs", "old.txt", "report"}, {{"report", "saved again"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(f.home.path() / "FileProvider/q1");
    fs::remove_all(f.home.path() / "Caches/FileProvider/q1");
    mount();
    if (c.uploaded) {
      ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / c.uploaded, "first", gate));
    } else {
      gate = f.service.gate("POST", "*");
    }
    if (c.answer == Answer::outage) f.service.setUnavailable(true);
    if (c.answer == Answer::lost) {
      f.service.dropAnswerAfterCommit("POST", "files/regular");
      gate->open();
      settle();
      ASSERT_TRUE(domain->offline());
    }
    c.steps(design);
    if (HasFatalFailure()) return;
    gate->open();
    settle();
    if (c.answer != Answer::late) {
      // Every call made in the outage has had its answer.
      ASSERT_TRUE(domain->waitUntilQuiet([] { return std::size_t{0}; }, kLimit));
      f.service.setUnavailable(false);
      domain->errorResolved();
      settle();
      settle();
    }

    EXPECT_TRUE(domain->replica().stagedWrites().empty());
    EXPECT_TRUE(domain->replica().namespaceOps().empty());
    EXPECT_EQ(names(design), c.kept);
    for (const auto& [file, bytes] : c.bytes) EXPECT_EQ(contents(design / file), bytes) << file;
    std::set<std::string> files = c.kept;
    files.erase("Docs");
    EXPECT_EQ(topFilesOnTheService(), files);
    EXPECT_EQ(namesOnTheService(design), c.kept);
    for (const auto& [file, bytes] : c.bytes) EXPECT_EQ(contents(design / file), bytes) << file;
    // The next case starts from the fixture's names.
    for (const auto& name : c.kept) {
      if (name != "Docs" && name != "old.txt" && name != "report.txt") fs::remove(design / name);
    }
    if (!c.kept.contains("old.txt")) put(design / "old.txt", "old");
    put(design / "report.txt", "hello");
    settle();
    domain.reset();
  }
}

// A file whose edit is with the service when it stalls, renamed across extensions and removed
// during the stall (also after a new file, its creation under way, was renamed over it), the
// mount listing the mirror meanwhile: the rename never goes, so no copy of the item made from the
// edit's bytes comes back, whichever held request the service carries out first.
TEST_F(MountedJournalTest, AFileRemovedDuringAStallAfterARenameAcrossExtensionsStaysRemoved) {
  struct Case {
    const char* name;
    const char* renamed;  // what follows the file's stem after the rename
    bool replaced;        // a new file renamed over it before the removal
    bool editSent;        // the settle period passed before the stall: the edit is with the service
    bool newestFirst;     // the held requests carried out newest first, else as they came
  };
  const Case cases[] = {
      {"extension dropped", "", false, true, false},
      {"extension changed", ".md", false, true, false},
      {"a new file renamed over it, the edit answered first", "", true, true, false},
      {"a new file renamed over it, its creation answered first", "", true, true, true},
      {"extension dropped before the edit went", "", false, false, false},
      {"moved", "-moved.txt", false, true, false},
  };
  mount();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = "c" + std::to_string(++n);
    const fs::path file = design / (stem + ".txt");
    const fs::path renamed = design / (stem + c.renamed);
    put(file, "synced");
    settle();
    auto stall = f.service.stall();
    const auto held = [&] { return static_cast<std::size_t>(stall->held()); };
    put(file, std::string(340, 'a'));
    if (c.replaced) put(design / "n.docx", std::string(17000, 'e'));
    ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
    if (c.editSent) {
      clock->advance(1s);
      ASSERT_TRUE(stall->waitUntilHeld(c.replaced ? 2 : 1));
    }
    ASSERT_EQ(::rename(file.c_str(), renamed.c_str()), 0) << errno;
    if (c.replaced) {
      ASSERT_EQ(::rename((design / "n.docx").c_str(), renamed.c_str()), 0) << errno;
    }
    ASSERT_EQ(::unlink(renamed.c_str()), 0) << errno;
    ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
    for (int carried = 0; carried < 100; ++carried) {
      ASSERT_TRUE(domain->waitUntilQuiet(held, kLimit));
      const auto now = stall->heldRequests();
      if (now.empty()) break;
      ASSERT_TRUE(stall->carryOut((c.newestFirst ? now.back() : now.front()).ticket));
    }
    stall->open();
    settle();
    settle();
    ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());

    // What the case left, here and on the service: nothing.
    const auto left = [&](const std::set<std::string>& all) {
      std::set<std::string> out;
      for (const auto& name : all) {
        if (name.starts_with(stem) || name.starts_with("n.docx")) out.insert(name);
      }
      return out;
    };
    EXPECT_TRUE(domain->replica().stagedWrites().empty());
    EXPECT_TRUE(domain->replica().namespaceOps().empty());
    EXPECT_EQ(left(names(design)), std::set<std::string>{});
    EXPECT_EQ(left(topFilesOnTheService()), std::set<std::string>{});
    EXPECT_TRUE(told.empty()) << told.front();
  }
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
}

// A folder renamed while the write path is busy with another rename (an editor's backup, which
// asks whether its name is one never sent), and the mount lists the mirror meanwhile: the
// listing still names the folder as the service does, yet the folder keeps the name typed here.
TEST_F(MountedJournalTest, AListingDuringARenameKeepsTheTypedName) {
  // The write path asks about the backup's name under its lock: it waits there until released.
  struct Pause {
    std::atomic<bool> armed{false};
    std::promise<void> entered;
    std::promise<void> release;
    std::once_flag released;
    void letGo() {
      std::call_once(released, [&] { release.set_value(); });
    }
  };
  const auto pause = std::make_shared<Pause>();
  keepLocal = [pause, released = pause->release.get_future().share()](std::string_view name) {
    if (name == "note.txt~" && pause->armed.exchange(false)) {
      pause->entered.set_value();
      released.wait();
    }
    return extension::isKeepLocalName(name);
  };
  mount();
  ASSERT_EQ(::mkdir((design / "P").c_str(), 0755), 0) << errno;
  settle();
  auto gate = f.service.gate("PATCH", "*");
  struct stat st {};
  ASSERT_EQ(::stat(design.c_str(), &st), 0) << errno;
  const fp::host::Inode folder = st.st_ino;

  std::future<int> backup;
  std::future<int> renamed;
  // Let go on every way out, so that neither rename waits for ever.
  struct LetGoOnExit {
    Pause& pause;
    ~LetGoOnExit() { pause.letGo(); }
  } letGoOnExit{*pause};
  pause->armed = true;
  backup = std::async(std::launch::async, [&] {
    return errnoOf([&] { return ::rename((design / "Docs/note.txt").c_str(), (design / "Docs/note.txt~").c_str()); });
  });
  ASSERT_EQ(pause->entered.get_future().wait_for(kLimit), std::future_status::ready);
  renamed = std::async(std::launch::async, [&] {
    return errnoOf([&] { return ::rename((design / "P").c_str(), (design / "P2").c_str()); });
  });
  // The rename has reached the replica, or waits for the write path before it does.
  for (int i = 0; i < 50 && !domain->replica().child(folder, "P2"); ++i) std::this_thread::sleep_for(10ms);
  // A listing that lands meanwhile, known to have landed by a file the service added.
  db->upsert({fileRow("f9", "w1", "marker.txt", "v1", 1)});
  db->bumpContentGeneration(ExtensionFixture::domain);
  domain->signalEnumerator();
  for (int i = 0; i < 1000 && !domain->replica().child(folder, "marker.txt"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(domain->replica().child(folder, "marker.txt"));
  pause->letGo();
  EXPECT_EQ(backup.get(), 0);
  EXPECT_EQ(renamed.get(), 0);
  ASSERT_TRUE(domain->waitUntilCurrent(kLimit));

  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "P2", "marker.txt", "old.txt", "report.txt"}));
  gate->open();
  settle();
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "P2", "marker.txt", "old.txt", "report.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "P2", "marker.txt", "old.txt", "report.txt"}));
}

// The host killed while the service holds a call of its journal: the call goes through, the
// answer reaches no one, and the next host takes the journal up as the dead one left it.
class KilledHostTest : public MountedJournalTest {
 protected:
  std::shared_ptr<fp::ReplicatedExtension> extensionForMount() override {
    extension = std::make_shared<FreezingExtension>(f.host.extension(ExtensionFixture::domain));
    return extension;
  }
  // The extension dies with the host: what it would do after answering never happens before the
  // next host has sent what the journal held.
  void killAndRestart(testing::RequestGate& gate) {
    ASSERT_NO_FATAL_FAILURE(waitForReleases());  // killed after the user closed their files
    domain->abandon();
    extension->freeze();
    auto dead = std::move(domain);
    auto deadExtension = extension;
    gate.open();
    ASSERT_TRUE(deadExtension->waitUntilAllFrozen(kLimit));
    mount();
    settle();
    settle();
    deadExtension->thaw();
  }
  // A host killed with its calls at the service: they go through, their answers reach no one.
  struct DeadHost {
    std::unique_ptr<fp::host::MountedDomain> host;
    std::shared_ptr<FreezingExtension> extension;
  };
  // A new file's creation and a rename of report.txt held at the service when the host is killed;
  // the next host is up with the rename sent again and held, and the creation waiting behind it.
  DeadHost killWithACreationBehindARename(const fs::path& file, const std::string& bytes,
                                          std::shared_ptr<testing::RequestGate>& rename) {
    std::shared_ptr<testing::RequestGate> creation;
    holdUploadOf(file, bytes, creation);
    if (HasFatalFailure()) return {};
    rename = f.service.gate("PATCH", "*");
    EXPECT_EQ(::rename((design / "report.txt").c_str(), (design / "renamed.txt").c_str()), 0) << errno;
    EXPECT_TRUE(rename->waitUntilHeld(1));
    domain->abandon();
    extension->freeze();
    DeadHost dead{std::move(domain), extension};
    creation->open();
    rename->release(1);
    EXPECT_TRUE(dead.extension->waitUntilAllFrozen(kLimit));
    mount();
    EXPECT_TRUE(rename->waitUntilHeld(1));
    return dead;
  }
  std::shared_ptr<FreezingExtension> extension;
};

TEST_F(KilledHostTest, ARenameAcrossExtensionsUnderWayMakesOneNewItem) {
  mount();
  auto gate = f.service.gate("POST", "*");
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "report.md").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  killAndRestart(*gate);

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "report.md"}));
  EXPECT_EQ(contents(design / "report.md"), "hello");
}

// A file edited, renamed across extensions before the edit went, and edited again while the old
// item's deletion is held at the service; the host killed before that answer: the next host only
// deletes the old item, and the edit is the new item's next version.
TEST_F(KilledHostTest, AnEditOfARetypedFileWhoseOldItemsDeletionIsUnderWayIsSent) {
  mount();
  auto gate = f.service.gate("PATCH", "*");
  const fs::path file = design / "old.md";
  put(design / "old.txt", "edited");
  ASSERT_EQ(::rename((design / "old.txt").c_str(), file.c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  put(file, "edited again");
  killAndRestart(*gate);

  EXPECT_EQ(contents(file), "edited again");
  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(newestBytes(identifierAt(file)), "edited again");
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.md", "report.txt"}));
  EXPECT_EQ(contents(file), "edited again");
}

// A new file whose creation the service carries out after the host that sent it was killed; the
// next host cannot send it again yet (the service is down), and the user renames the file
// meanwhile, maybe after a rename made before the kill: the retry finds the item made under the
// name the creation went with, and the file still ends under the last name, here and there.
struct RenameOfACutOffCreation {
  const char* name;
  const char* beforeKill;  // a rename made while the creation is with the service; "" for none
  const char* last;        // the name it gets once the next host runs
};

class RenameOfACutOffCreationTest : public KilledHostTest,
                                    public ::testing::WithParamInterface<RenameOfACutOffCreation> {};

TEST_P(RenameOfACutOffCreationTest, EndsUnderTheLastName) {
  const RenameOfACutOffCreation& c = GetParam();
  mount();
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / "new.txt", "fresh", gate));
  fs::path at = design / "new.txt";
  if (*c.beforeKill) {
    ASSERT_EQ(::rename(at.c_str(), (design / c.beforeKill).c_str()), 0) << errno;
    at = design / c.beforeKill;
  }
  ASSERT_NO_FATAL_FAILURE(waitForReleases());
  domain->abandon();
  extension->freeze();
  auto dead = std::move(domain);
  auto deadExtension = extension;
  gate->open();
  ASSERT_TRUE(deadExtension->waitUntilAllFrozen(kLimit));
  f.service.setUnavailable(true);
  mount();
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  ASSERT_EQ(::rename(at.c_str(), (design / c.last).c_str()), 0) << errno;
  ASSERT_NO_FATAL_FAILURE(endOutage());
  deadExtension->thaw();

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  const std::set<std::string> top{"old.txt", "report.txt", c.last};
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.txt", c.last}));
  EXPECT_EQ(topFilesOnTheService(), top);
  EXPECT_EQ(contents(design / c.last), "fresh");
}

INSTANTIATE_TEST_SUITE_P(
    KilledHost, RenameOfACutOffCreationTest,
    ::testing::Values(RenameOfACutOffCreation{"Renamed", "", "renamed.txt"},
                      RenameOfACutOffCreation{"RenamedAcrossExtensions", "", "new.md"},
                      RenameOfACutOffCreation{"RenamedBeforeAndAfter", "first.txt", "new.md"}),
    [](const ::testing::TestParamInfo<RenameOfACutOffCreation>& info) { return std::string(info.param.name); });

// A rename across extensions ("report.txt" to "report.old"), then one that adds that extension
// again ("report.old.old"), with the host killed never, while the service makes the new item, or
// once it has: the file keeps the last name, here and on the service.
enum class KillDuringRetype { never, whileTheNewItemIsMade, afterItWasMade };

class RenameAfterARetypeTest : public KilledHostTest, public ::testing::WithParamInterface<KillDuringRetype> {};

TEST_P(RenameAfterARetypeTest, KeepsTheLastName) {
  mount();
  auto gate = f.service.gate("POST", "*");
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "report.old").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::rename((design / "report.old").c_str(), (design / "report.old.old").c_str()), 0) << errno;
  if (GetParam() == KillDuringRetype::whileTheNewItemIsMade) {
    killAndRestart(*gate);
  } else {
    gate->open();
    settle();
    if (GetParam() == KillDuringRetype::afterItWasMade) killAndRestart(*gate);
  }

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.old.old"}));
  // As another client lists it: the service's own name, not this client's mirror.
  EXPECT_EQ(topFilesOnTheService(), (std::set<std::string>{"old.txt", "report.old.old"}));
  EXPECT_EQ(contents(design / "report.old.old"), "hello");
}

INSTANTIATE_TEST_SUITE_P(KilledHost, RenameAfterARetypeTest,
                         ::testing::Values(KillDuringRetype::never, KillDuringRetype::whileTheNewItemIsMade,
                                           KillDuringRetype::afterItWasMade),
                         [](const ::testing::TestParamInfo<KillDuringRetype>& info) {
                           switch (info.param) {
                             case KillDuringRetype::never: return std::string("NoKill");
                             case KillDuringRetype::whileTheNewItemIsMade: return std::string("KilledWhileMade");
                             case KillDuringRetype::afterItWasMade: return std::string("KilledAfter");
                           }
                           return std::string();
                         });

// A backup save while the document's edit is with the service, the backup then renamed to a
// name that is sent: the backup holds the edited bytes, here and on the service.
TEST_F(MountedJournalTest, ABackupMadeWhileAnEditIsSentKeepsTheEditedBytes) {
  mount();
  const fs::path report = design / "report.txt";
  const fs::path backup = design / "report.txt~";
  const fs::path kept = design / "report-old.txt";
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(report, "edited", gate));
  ASSERT_EQ(::rename(report.c_str(), backup.c_str()), 0) << errno;
  put(report, "saved");
  EXPECT_EQ(contents(backup), "edited");
  ASSERT_EQ(::rename(backup.c_str(), kept.c_str()), 0) << errno;
  EXPECT_EQ(contents(kept), "edited");
  gate->open();
  settle();
  settle();

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(contents(kept), "edited");
  EXPECT_EQ(contents(report), "saved");
  EXPECT_EQ(newestBytes("f1"), "saved");
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "report-old.txt", "report.txt"}));
  EXPECT_EQ(contents(kept), "edited");
}

// A file written here before a document's edit went (a backup, never sent) renamed over the
// document while that edit is with the service: its bytes are the document's newest, whether the
// user then writes on them or the edit's upload fails and goes again.
TEST_F(MountedJournalTest, AnOlderFileRenamedOverADocumentWhoseEditIsSentKeepsItsBytes) {
  struct Case {
    const char* name;
    bool uploadFails;    // the service stops answering as the held edit goes on, then comes back
    std::string append;  // written on the document after the rename
  };
  const Case cases[] = {
      {"written on after the rename", false, "+more"},
      {"the edit's upload goes again", true, ""},
  };
  const fs::path report = design / "report.txt";
  const fs::path older = design / "notes.txt~";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mount();
    put(older, "mine");
    std::shared_ptr<testing::RequestGate> gate;
    ASSERT_NO_FATAL_FAILURE(holdUploadOf(report, "edit", gate));
    ASSERT_EQ(::rename(older.c_str(), report.c_str()), 0) << errno;
    if (!c.append.empty()) put(report, c.append, O_WRONLY | O_APPEND);
    if (c.uploadFails) f.service.setUnavailable(true);
    gate->open();
    if (c.uploadFails) endOutage();
    settle();

    const std::string bytes = "mine" + c.append;
    EXPECT_TRUE(domain->replica().stagedWrites().empty());
    EXPECT_EQ(contents(report), bytes);
    EXPECT_EQ(newestBytes("f1"), bytes);
    EXPECT_TRUE(told.empty());
    domain.reset();
  }
}

// A backup save of a document never read here, made while the service cannot be reached: the
// backup's bytes are fetched once the service answers again, before the new document's version
// replaces them there, and the backup keeps them after.
TEST_F(MountedJournalTest, ABackupMadeDuringAnOutageGetsItsBytesWhenTheServiceIsBack) {
  mount();
  const fs::path document = design / "old.txt";
  const fs::path backup = design / "old.txt~";
  f.service.setUnavailable(true);
  ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
  put(document, "new");
  ASSERT_TRUE(domain->waitUntilQuiet([] { return std::size_t{0}; }, kLimit));

  f.service.setUnavailable(false);
  domain->errorResolved();
  ASSERT_TRUE(domain->waitUntilQuiet([] { return std::size_t{0}; }, kLimit));
  settle();
  settle();
  listTheMirrorAgain();

  EXPECT_EQ(newestBytes("f3"), "new");
  EXPECT_EQ(contents(document), "new");
  EXPECT_EQ(contents(backup), "old");
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
}

// As above, when the backup's bytes are not on this machine yet (the document was never read
// here) and arrive only after the rename: the file is sent with them once they are here.
TEST_F(MountedJournalTest, ABackupWhoseBytesArriveAfterItsRenameIsSentWithThem) {
  mount();
  const fs::path document = design / "old.txt";
  const fs::path backup = design / "old.txt~";
  const fs::path kept = design / "older.txt";
  auto gate = f.service.gate("GET", "files/f3*");
  ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
  put(document, "new");
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::rename(backup.c_str(), kept.c_str()), 0) << errno;
  gate->open();
  EXPECT_EQ(contents(kept), "old");  // waits for the bytes
  EXPECT_EQ(itemStatus(kept), "pending");
  settle();

  EXPECT_EQ(itemStatus(kept), "cached");
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(topFilesOnTheService(), (std::set<std::string>{"old.txt", "older.txt", "report.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "older.txt", "report.txt"}));
  EXPECT_EQ(contents(kept), "old");
  EXPECT_EQ(contents(document), "new");
}

// As above, renamed once more before its bytes are here: to another name that is sent, or to a
// backup name again. The file is there under each name, and the service ends as the user left it.
struct BackupRenamedTwice {
  const char* name;
  const char* last;                // the second name, in the folder
  std::set<std::string> topFiles;  // on the service afterwards
};

class BackupRenamedTwiceTest : public MountedJournalTest, public ::testing::WithParamInterface<BackupRenamedTwice> {};

TEST_P(BackupRenamedTwiceTest, BeforeItsBytesArriveKeepsTheLastName) {
  const BackupRenamedTwice& c = GetParam();
  mount();
  const fs::path document = design / "old.txt";
  const fs::path backup = design / "old.txt~";
  const fs::path kept = design / "older.txt";
  const fs::path last = design / c.last;
  auto gate = f.service.gate("GET", "files/f3*");
  ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
  put(document, "new");
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::rename(backup.c_str(), kept.c_str()), 0) << errno;
  const int renamed = ::rename(kept.c_str(), last.c_str());
  gate->open();
  ASSERT_EQ(renamed, 0) << errno;
  EXPECT_EQ(contents(last), "old");
  settle();

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.txt", c.last}));
  EXPECT_EQ(topFilesOnTheService(), c.topFiles);
  EXPECT_EQ(contents(last), "old");
  EXPECT_EQ(contents(document), "new");
}

INSTANTIATE_TEST_SUITE_P(
    Journal, BackupRenamedTwiceTest,
    ::testing::Values(BackupRenamedTwice{"ToANameThatIsSent", "oldest.txt", {"old.txt", "oldest.txt", "report.txt"}},
                      BackupRenamedTwice{"ToABackupName", "older.txt~", {"old.txt", "report.txt"}}),
    [](const ::testing::TestParamInfo<BackupRenamedTwice>& info) { return std::string(info.param.name); });

// An editor's backup in a folder the user then moves goes with the folder: what the user does
// with it afterwards (keeps it under a real name, restores it, drops it, or, with the save half
// done, saves the document anew beside it) is done there, and the service ends as the user left it.
TEST_F(MountedJournalTest, ABackupInAMovedFolderIsTheUsersToKeepRestoreOrDrop) {
  enum class Then { keep, restore, drop, saveAfterTheMove };
  struct Case {
    const char* name;
    Then then;
    std::map<std::string, std::string> inFolder;  // on the service, after
  };
  const Case cases[] = {
      {"kept under a real name", Then::keep, {{"a.txt", "v2"}, {"a-old.txt", "v1"}}},
      {"restored", Then::restore, {{"a.txt", "v1"}}},
      {"dropped", Then::drop, {{"a.txt", "v2"}}},
      {"the save finished after the move", Then::saveAfterTheMove, {{"a.txt", "v2"}}},
  };
  mount();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = "Drafts" + std::to_string(++n);
    const std::string moved = "Moved" + std::to_string(n);
    ASSERT_EQ(::mkdir((design / made).c_str(), 0755), 0) << errno;
    put(design / made / "a.txt", "v1");
    settle();
    const std::string identifier = identifierAt(design / made / "a.txt");
    ASSERT_EQ(::rename((design / made / "a.txt").c_str(), (design / made / "a.txt~").c_str()), 0) << errno;
    if (c.then != Then::saveAfterTheMove) put(design / made / "a.txt", "v2");
    settle();
    ASSERT_EQ(::rename((design / made).c_str(), (design / moved).c_str()), 0) << errno;
    const fs::path folder = design / moved;
    if (c.then == Then::keep) {
      EXPECT_EQ(::rename((folder / "a.txt~").c_str(), (folder / "a-old.txt").c_str()), 0) << errno;
    } else if (c.then == Then::restore) {
      EXPECT_EQ(::rename((folder / "a.txt~").c_str(), (folder / "a.txt").c_str()), 0) << errno;
    } else {
      if (c.then == Then::saveAfterTheMove) put(folder / "a.txt", "v2");
      EXPECT_EQ(::unlink((folder / "a.txt~").c_str()), 0) << errno;
    }
    settle();
    settle();

    EXPECT_TRUE(domain->replica().stagedWrites().empty());
    EXPECT_TRUE(domain->replica().namespaceOps().empty());
    EXPECT_TRUE(domain->replica().holds().empty());
    // The document saved in place is the item's next version, not a new item.
    if (c.then != Then::restore) {
      EXPECT_EQ(identifierAt(folder / "a.txt"), identifier);
    }
    std::map<std::string, std::string> inFolder;
    for (const auto& [path, bytes] : f.service.workspaceTree("q1", "w1")) {
      if (path.starts_with(made + "/")) inFolder["(left behind) " + path] = bytes;
      if (path.starts_with(moved + "/") && path != moved + "/") inFolder[path.substr(moved.size() + 1)] = bytes;
    }
    EXPECT_EQ(inFolder, c.inFolder);
  }
}

// A file renamed, then stepped aside under a backup name before the service has answered the
// rename: the answer names the item as the service has it, and the backup keeps its name here
// until the user saves anew beside it or restores it.
TEST_F(MountedJournalTest, ABackupKeepsItsNameWhenARenameBeforeItIsAnswered) {
  struct Case {
    const char* name;
    bool restore;            // else a new document is saved and the backup dropped
    std::string documented;  // what the document holds, after
  };
  const Case cases[] = {{"restored", true, "hello"}, {"saved anew", false, "v2"}};
  mount();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = n == 0 ? design / "report.txt" : design / "renamed0.txt";
    const fs::path document = design / ("renamed" + std::to_string(++n) + ".txt");
    const fs::path backup = document.string() + "~";
    auto gate = f.service.gate("PATCH", "*");
    ASSERT_EQ(::rename(from.c_str(), document.c_str()), 0) << errno;
    ASSERT_TRUE(gate->waitUntilHeld(1));
    ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
    gate->open();
    settle();
    EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", backup.filename().string()}));
    if (c.restore) {
      EXPECT_EQ(::rename(backup.c_str(), document.c_str()), 0) << errno;
    } else {
      put(document, "v2");
      EXPECT_EQ(::unlink(backup.c_str()), 0) << errno;
    }
    settle();
    settle();

    EXPECT_TRUE(domain->replica().stagedWrites().empty());
    EXPECT_TRUE(domain->replica().namespaceOps().empty());
    EXPECT_TRUE(domain->replica().holds().empty());
    EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", document.filename().string()}));
    EXPECT_EQ(contents(document), c.documented);
    EXPECT_EQ(identifierAt(document), "f1");
    if (!c.restore) {
      EXPECT_EQ(newestBytes("f1"), c.documented);
    }
    EXPECT_EQ(topFilesOnTheService(), (std::set<std::string>{"old.txt", document.filename().string()}));
    // The next case starts from a file of that name.
    ASSERT_EQ(::rename(document.c_str(), (design / "renamed0.txt").c_str()), 0) << errno;
    settle();
  }
}

// A document stepped aside under a backup name and dropped before a new one came under its old
// name, while the service is down or holds its calls: the unlink is answered at once, and the
// item is deleted on the service once it can be.
TEST_F(MountedJournalTest, ADroppedBackupIsDeletedOnTheServiceOnceItCanBe) {
  struct Case {
    const char* name;
    bool outage;  // else the service holds its calls
    const char* document;
    std::set<std::string> topFiles;  // on the service, after
  };
  const Case cases[] = {
      {"the service is down", true, "report.txt", {"old.txt"}},
      {"the service holds its calls", false, "old.txt", {}},
  };
  mount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path document = design / c.document;
    const fs::path backup = document.string() + "~";
    ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
    std::shared_ptr<testing::RequestGate> gate;
    if (c.outage) {
      f.service.setUnavailable(true);
    } else {
      gate = f.service.gate("PATCH", "*");
    }
    EXPECT_EQ(::unlink(backup.c_str()), 0) << errno;
    std::set<std::string> shown{"Docs"};
    shown.insert(c.topFiles.begin(), c.topFiles.end());
    EXPECT_EQ(names(design), shown);
    if (c.outage) {
      ASSERT_NO_FATAL_FAILURE(endOutage());
    } else {
      gate->open();
      settle();
      settle();
    }

    EXPECT_TRUE(domain->replica().namespaceOps().empty());
    EXPECT_TRUE(domain->replica().holds().empty());
    EXPECT_EQ(names(design), shown);
    EXPECT_EQ(topFilesOnTheService(), c.topFiles);
  }
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs"}));
}

// A new file stepped aside under a backup name while its creation is with the service, saved
// anew twice (a new file, then a temporary file renamed over it) and renamed away: the backup
// stays a file of this machine with the bytes it had, and nothing comes back under the old name,
// also when the host is killed before the creation's answer.
TEST_F(KilledHostTest, ANewFilesBackupMadeDuringItsCreationStaysWhenTheFileIsRenamedAway) {
  struct Case {
    const char* name;
    bool editedFirst;  // written again after its upload began, before the backup save
    bool kill;
  };
  const Case cases[] = {{"edited", true, false}, {"as uploaded", false, false}, {"edited, host killed", true, true},
                        {"as uploaded, host killed", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(f.home.path() / "FileProvider/q1");
    fs::remove_all(f.home.path() / "Caches/FileProvider/q1");
    mount();
    const fs::path file = design / "x.txt";
    const fs::path backup = design / "x.txt~";
    const fs::path folder = design / "D";
    std::shared_ptr<testing::RequestGate> gate;
    ASSERT_NO_FATAL_FAILURE(holdUploadOf(file, "first upload", gate));
    if (c.editedFirst) {
      put(file, "second write");
      ASSERT_EQ(::truncate(file.c_str(), 6), 0) << errno;
    }
    ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno;
    put(file, "new document");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << errno;
    put(folder / "a.txt", "a");
    ASSERT_EQ(::rename((folder / "a.txt").c_str(), (folder / "b.txt").c_str()), 0) << errno;
    ASSERT_EQ(::rename((folder / "b.txt").c_str(), (folder / "t.txt").c_str()), 0) << errno;
    put(folder / "a.txt", "a again");
    put(design / "x.txt.123.tmp", "saved");
    ASSERT_EQ(::rename((design / "x.txt.123.tmp").c_str(), file.c_str()), 0) << errno;
    put(file, "!", O_WRONLY);
    ASSERT_EQ(::rename(file.c_str(), (folder / "t.txt").c_str()), 0) << errno;
    if (c.kill) {
      killAndRestart(*gate);
    } else {
      gate->open();
      settle();
      settle();
    }

    const std::string kept = c.editedFirst ? "second" : "first upload";
    EXPECT_EQ(names(design), (std::set<std::string>{"D", "Docs", "old.txt", "report.txt", "x.txt~"}));
    EXPECT_EQ(contents(backup), kept);
    EXPECT_EQ(itemStatus(backup), "local-only");
    EXPECT_EQ(contents(folder / "t.txt"), "!aved");
    EXPECT_TRUE(domain->replica().namespaceOps().empty());
    for (const auto& r : f.service.requests()) EXPECT_EQ(r.body.find("x.txt~"), std::string::npos) << r.body;
    ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
    EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"D", "Docs", "old.txt", "report.txt"}));
    EXPECT_EQ(names(folder), (std::set<std::string>{"a.txt", "t.txt"}));
    EXPECT_EQ(contents(folder / "t.txt"), "!aved");
    // The next case starts from the fixture's files.
    ASSERT_EQ(::unlink((folder / "a.txt").c_str()), 0) << errno;
    ASSERT_EQ(::unlink((folder / "t.txt").c_str()), 0) << errno;
    ASSERT_EQ(::rmdir(folder.c_str()), 0) << errno;
    settle();
    domain.reset();
  }
}

// A file deleted while its upload is with the service stays deleted when the host is killed
// before the answer: the next host sends the write again to learn what it made, and deletes that.
TEST_F(KilledHostTest, AFileDeletedWhileItsUploadIsUnderWayStaysDeleted) {
  struct Case {
    const char* name;
    const char* file;
  };
  for (const Case& c : {Case{"a new file", "new.txt"}, Case{"an edit of a synced file", "report.txt"}}) {
    SCOPED_TRACE(c.name);
    mount();
    const fs::path file = design / c.file;
    std::shared_ptr<testing::RequestGate> gate;
    ASSERT_NO_FATAL_FAILURE(holdUploadOf(file, "bytes", gate));
    ASSERT_EQ(::unlink(file.c_str()), 0) << errno;
    killAndRestart(*gate);

    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(domain->replica().stagedWrites().empty());
    const auto names = namesOnTheService(design);
    EXPECT_FALSE(names.contains(c.file));
    EXPECT_TRUE(names.contains("old.txt"));
    domain.reset();
  }
}

// A document saved the way vim saves (a new file carrying the item's next version), its next edit
// with the service, then stepped aside under its backup name and that backup dropped; the host
// killed: the next host deletes the item and keeps no edit waiting under a name that is never sent.
TEST_F(KilledHostTest, AnEditOfADocumentDroppedAsABackupWhileItWasSentLeavesTheJournal) {
  mount();
  const fs::path file = design / "report.txt";
  const fs::path backup = design / "report.txt~";
  ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno;
  put(file, "saved");
  ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
  settle();
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(file, "edited", gate));
  ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno;
  ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
  killAndRestart(*gate);

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt"}));
}

// A new file whose creation is with the service when the host is killed, removed before the next
// host has sent it again (a rename ahead of it is held at the service): the creation goes again
// to learn the item the first host made, and that item is deleted too.
TEST_F(KilledHostTest, ANewFileRemovedBeforeItsCutOffCreationWentAgainLeavesNothing) {
  mount();
  std::shared_ptr<testing::RequestGate> rename;
  DeadHost dead = killWithACreationBehindARename(design / "new.txt", "bytes", rename);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(::unlink((design / "new.txt").c_str()), 0) << errno;
  rename->open();
  settle();
  settle();
  dead.extension->thaw();

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "renamed.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "renamed.txt"}));
}

// A new file whose creation is with the service when the host is killed, stepped aside under its
// backup name before the next host has sent it again (a rename ahead of it is held at the
// service): the creation goes again under the name it went under, what it made is deleted, the
// backup stays here alone, and no backup name reaches the service.
TEST_F(KilledHostTest, ANewFileSteppedAsideBeforeItsCutOffCreationWentAgainSendsNoBackupName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& backup)> steps;
    std::set<std::string> here;
    std::set<std::string> onTheService;
    std::map<std::string, std::string> bytes;
  };
  const auto stepAside = [](const fs::path& file, const fs::path& backup) {
    ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno;
  };
  const Case cases[] = {
      {"the backup kept", stepAside, {"Docs", "a.txt~", "old.txt", "renamed.txt"}, {"old.txt", "renamed.txt"},
       {{"a.txt~", "first"}}},
      {"the backup dropped",
       [&](const fs::path& file, const fs::path& backup) {
         stepAside(file, backup);
         ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
       },
       {"Docs", "old.txt", "renamed.txt"},
       {"old.txt", "renamed.txt"},
       {}},
      {"saved twice the way emacs saves",
       [&](const fs::path& file, const fs::path& backup) {
         stepAside(file, backup);
         put(file, "second");
         stepAside(file, backup);
         put(file, "third");
       },
       {"Docs", "a.txt", "a.txt~", "old.txt", "renamed.txt"},
       {"a.txt", "old.txt", "renamed.txt"},
       {{"a.txt", "third"}, {"a.txt~", "second"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(f.home.path() / "FileProvider/q1");
    fs::remove_all(f.home.path() / "Caches/FileProvider/q1");
    mount();
    const fs::path file = design / "a.txt";
    const fs::path backup = design / "a.txt~";
    std::shared_ptr<testing::RequestGate> rename;
    DeadHost dead = killWithACreationBehindARename(file, "first", rename);
    ASSERT_FALSE(HasFailure());
    c.steps(file, backup);
    if (HasFatalFailure()) return;
    rename->open();
    settle();
    settle();
    dead.extension->thaw();
    dead.host.reset();

    for (const auto& r : f.service.requests()) EXPECT_EQ(r.body.find("a.txt~"), std::string::npos) << r.body;
    EXPECT_TRUE(domain->replica().namespaceOps().empty());
    EXPECT_EQ(names(design), c.here);
    for (const auto& [name, bytes] : c.bytes) EXPECT_EQ(contents(design / name), bytes) << name;
    EXPECT_EQ(topFilesOnTheService(), c.onTheService);
    // The next case starts from the fixture's files.
    ASSERT_EQ(::rename((design / "renamed.txt").c_str(), (design / "report.txt").c_str()), 0) << errno;
    for (const fs::path& left : {file, backup}) {
      if (fs::exists(left)) {
        ASSERT_EQ(::unlink(left.c_str()), 0) << left << ": " << errno;
      }
    }
    settle();
    domain.reset();
  }
}

// A file edited twice, stepped aside under its backup name, and the host killed while the first
// edit's upload was under way (its request lost); the next host finds both edits waiting at the
// backup. The editor saves a
// new document, and the user keeps the backup under a real name: it is one new file there and
// here, with the bytes of the later edit.
TEST_F(KilledHostTest, ABackupWithTwoEditsLeftByAKilledHostIsKeptAsOneFile) {
  mount();
  const fs::path file = design / "report.txt";
  const fs::path backup = design / "report.txt~";
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(file, "first", gate));
  put(file, "second");
  ASSERT_EQ(::rename(file.c_str(), backup.c_str()), 0) << errno;
  // Killed before its upload went: the request is lost, so both edits wait for the next host.
  ASSERT_NO_FATAL_FAILURE(waitForReleases());
  domain->abandon();
  extension->freeze();
  auto dead = std::move(domain);
  auto deadExtension = extension;
  ASSERT_TRUE(gate->drop(gate->heldRequests().front().ticket));
  gate->open();
  ASSERT_TRUE(deadExtension->waitUntilAllFrozen(kLimit));
  mount();
  settle();
  deadExtension->thaw();
  put(file, "new document");
  ASSERT_EQ(::rename(backup.c_str(), (design / "kept.txt").c_str()), 0) << errno;
  settle();
  settle();

  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "kept.txt", "old.txt", "report.txt"}));
  EXPECT_EQ(contents(design / "kept.txt"), "second");
  EXPECT_EQ(contents(file), "new document");
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_EQ(topFilesOnTheService(), (std::set<std::string>{"kept.txt", "old.txt", "report.txt"}));
}

// A file renamed across extensions while its edit is with the service, and the host killed before
// the answer: the next host sends the edit again before the rename, as it was made, so the new
// item is made from it and nothing is kept as a conflict.
TEST_F(KilledHostTest, AnEditUnderWayGoesBeforeARenameAcrossExtensionsMadeAfterIt) {
  mount();
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / "report.txt", "edit", gate));
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "report.md").c_str()), 0) << errno;
  killAndRestart(*gate);

  // The new item was made from bytes held here, which it keeps.
  EXPECT_EQ(itemStatus(design / "report.md"), "cached");
  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "report.md"}));
  EXPECT_EQ(contents(design / "report.md"), "edit");
}

// A new file renamed across extensions while its creation is with the service, and another file
// removed after: the creation goes again before both, which wait for the item it makes, when it
// failed in an outage or when the host was killed before its answer.
class CreationUnderWayTest : public KilledHostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CreationUnderWayTest, GoesAgainBeforeTheChangesMadeAfterIt) {
  const bool killed = GetParam();
  mount();
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / "new.txt", "fresh", gate));
  ASSERT_EQ(::rename((design / "new.txt").c_str(), (design / "new.md").c_str()), 0) << errno;
  ASSERT_EQ(::unlink((design / "old.txt").c_str()), 0) << errno;
  if (killed) {
    ASSERT_NO_FATAL_FAILURE(killAndRestart(*gate));
  } else {
    f.service.setUnavailable(true);
    gate->open();
    ASSERT_NO_FATAL_FAILURE(endOutage());
  }

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "new.md", "report.txt"}));
  EXPECT_EQ(contents(design / "new.md"), "fresh");
}

INSTANTIATE_TEST_SUITE_P(Journal, CreationUnderWayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HostKilled" : "Outage");
                         });

// A backup save of a document never read here while the service stalls, the host killed before
// the backup's bytes came (its record lookup or its download held): the next host fetches them
// itself, whichever host's fetch the service carries out first, and the backup keeps them after
// the new document's version went.
struct CutOffBackupFetch {
  const char* name;
  bool downloadHeld;    // the dead host's lookup was answered, its download is held
  bool deadHostsFirst;  // the service carries out the dead host's request before the next host's
};

class CutOffBackupFetchTest : public KilledHostTest, public ::testing::WithParamInterface<CutOffBackupFetch> {};

TEST_P(CutOffBackupFetchTest, TheNextHostFetchesTheBackupsBytes) {
  const CutOffBackupFetch& c = GetParam();
  mount();
  const fs::path document = design / "old.txt";
  const fs::path backup = design / "old.txt~";
  auto stall = f.service.stall();
  ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
  put(document, "new");
  ASSERT_TRUE(stall->waitUntilHeld(1));
  if (c.downloadHeld) {
    ASSERT_TRUE(stall->carryOut(stall->heldRequests().front().ticket));
    ASSERT_TRUE(stall->waitUntilHeld(1));
  }
  ASSERT_NO_FATAL_FAILURE(waitForReleases());
  domain->abandon();
  extension->freeze();
  auto dead = std::move(domain);
  auto deadExtension = extension;
  const int deadTicket = stall->heldRequests().front().ticket;
  mount();
  auto heldForTheNextHost = [&] { return static_cast<std::size_t>(stall->held() - deadExtension->unanswered()); };
  ASSERT_TRUE(domain->waitUntilQuiet(heldForTheNextHost, kLimit));

  // The dead host's request; the download its lookup would send next never reaches the service.
  auto carryOutTheDeadHosts = [&] {
    const int arrived = stall->arrived();
    ASSERT_TRUE(stall->carryOut(deadTicket));
    if (!c.downloadHeld) {
      ASSERT_TRUE(stall->waitUntilArrived(arrived + 1));
      ASSERT_TRUE(stall->drop(stall->heldRequests().back().ticket));
    }
    ASSERT_TRUE(deadExtension->waitUntilAllFrozen(kLimit));
  };
  // The next host's fetch of the backup's bytes: its record lookup, then its download.
  auto carryOutTheNextHosts = [&] {
    for (const bool lookup : {true, false}) {
      ASSERT_TRUE(domain->waitUntilQuiet(heldForTheNextHost, kLimit));
      const auto held = stall->heldRequests();
      const auto fetch = std::find_if(held.begin(), held.end(), [&](const testing::HeldRequest& h) {
        if (h.ticket <= deadTicket) return false;
        return lookup ? h.request.path == "files/f3" && h.request.query == "intent=hydration"
                      : h.request.path.starts_with("/download/");
      });
      ASSERT_NE(fetch, held.end()) << "the next host does not fetch the backup's bytes";
      ASSERT_TRUE(stall->carryOut(fetch->ticket));
    }
  };
  [&] {
    if (c.deadHostsFirst) {
      ASSERT_NO_FATAL_FAILURE(carryOutTheDeadHosts());
    }
    ASSERT_NO_FATAL_FAILURE(carryOutTheNextHosts());
    if (!c.deadHostsFirst) {
      ASSERT_NO_FATAL_FAILURE(carryOutTheDeadHosts());
    }
    ASSERT_TRUE(domain->waitUntilQuiet(heldForTheNextHost, kLimit));
  }();
  // Then the service answers as usual, and the new document's version goes.
  stall->open();
  settle();
  settle();
  deadExtension->thaw();
  dead.reset();
  listTheMirrorAgain();

  EXPECT_EQ(contents(backup), "old");
  EXPECT_EQ(contents(document), "new");
  EXPECT_EQ(newestBytes("f3"), "new");
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(
    KilledHost, CutOffBackupFetchTest,
    ::testing::Values(CutOffBackupFetch{"LookupHeldDeadHostsFirst", false, true},
                      CutOffBackupFetch{"LookupHeldNextHostsFirst", false, false},
                      CutOffBackupFetch{"DownloadHeldDeadHostsFirst", true, true},
                      CutOffBackupFetch{"DownloadHeldNextHostsFirst", true, false}),
    [](const ::testing::TestParamInfo<CutOffBackupFetch>& info) { return std::string(info.param.name); });

// A backup save of a document never read here while the service stalls, the new document due
// meanwhile: its version waits for the backup's bytes, so whatever the service carries out first,
// the backup keeps the old bytes and the document's version goes after.
TEST_F(MountedJournalTest, ABackupsBytesComeBeforeTheNewDocumentsVersionGoes) {
  mount();
  const fs::path document = design / "old.txt";
  const fs::path backup = design / "old.txt~";
  auto stall = f.service.stall();
  ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
  put(document, "new");
  ASSERT_TRUE(stall->waitUntilHeld(1));
  const int lookup = stall->heldRequests().front().ticket;
  clock->advance(1s);
  // The service carries out everything else first, one request at a time.
  auto held = [&] { return static_cast<std::size_t>(stall->held()); };
  [&] {
    for (bool more = true; more;) {
      ASSERT_TRUE(domain->waitUntilQuiet(held, kLimit));
      const auto waiting = stall->heldRequests();
      const auto other = std::find_if(waiting.begin(), waiting.end(),
                                      [&](const testing::HeldRequest& h) { return h.ticket != lookup; });
      more = other != waiting.end();
      if (more) {
        ASSERT_TRUE(stall->carryOut(other->ticket));
      }
    }
  }();
  stall->open();
  settle();
  settle();
  listTheMirrorAgain();

  EXPECT_EQ(contents(backup), "old");
  EXPECT_EQ(contents(document), "new");
  EXPECT_EQ(newestBytes("f3"), "new");
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
}

// While the service stalls: a file's edit is being sent, a document never read here is saved the
// way emacs saves, and its backup, the bytes still on their way, is kept over that file. The file
// then holds the backup's bytes, here and on the service, never the edit it replaced.
TEST_F(MountedJournalTest, ABackupWhoseBytesAreOnTheirWayKeptOverAFileBeingSentShowsItsOwnBytes) {
  mount();
  const fs::path document = design / "old.txt";
  const fs::path backup = design / "old.txt~";
  const fs::path file = design / "report.txt";
  auto stall = f.service.stall();
  put(file, "edit");
  ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
  clock->advance(1s);
  ASSERT_TRUE(stall->waitUntilHeld(1));
  ASSERT_EQ(::rename(document.c_str(), backup.c_str()), 0) << errno;
  put(document, "new");
  ASSERT_TRUE(stall->waitUntilHeld(2));
  ASSERT_EQ(::rename(backup.c_str(), file.c_str()), 0) << errno;
  stall->open();
  settle();
  settle();

  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
  EXPECT_EQ(contents(file), "old");
  EXPECT_EQ(contents(document), "new");
  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(topFilesOnTheService(), (std::set<std::string>{"old.txt", "report.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt", "report.txt"}));
  EXPECT_EQ(contents(file), "old");
}

// A document saved while its edit is with the service, and the host killed before the answer:
// the next host sends the edit again, and its answer belongs to the saved document, which the
// next save (made from the version the service holds) follows with no conflict.
TEST_F(KilledHostTest, AnEditSavedOverWhileItWasBeingSentFollowsTheSave) {
  const fs::path report = design / "report.txt";
  const fs::path backup = design / "report.txt~";
  auto backupSave = [&](const std::string& bytes) {
    ASSERT_EQ(::rename(report.c_str(), backup.c_str()), 0) << errno;
    put(report, bytes);
    ASSERT_EQ(::unlink(backup.c_str()), 0) << errno;
  };
  auto safeSave = [&](const std::string& bytes) {
    put(design / ".goutputstream-1", bytes);
    ASSERT_EQ(::rename((design / ".goutputstream-1").c_str(), report.c_str()), 0) << errno;
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> save;
  };
  for (const Case& c : {Case{"a temporary file renamed over it", safeSave}, Case{"a backup save", backupSave}}) {
    SCOPED_TRACE(c.name);
    mount();
    std::shared_ptr<testing::RequestGate> gate;
    ASSERT_NO_FATAL_FAILURE(holdUploadOf(report, "edit", gate));
    c.save("saved");
    killAndRestart(*gate);
    EXPECT_EQ(newestBytes("f1"), "saved");

    backupSave("again");
    settle();
    EXPECT_EQ(itemStatus(report), "cached");
    EXPECT_EQ(contents(report), "again");
    EXPECT_EQ(newestBytes("f1"), "again");
    EXPECT_TRUE(told.empty()) << told.front();
    domain.reset();
  }
}

// A file deleted while its rename across extensions is with the service, the host killed before
// the answer: the next host learns the new item the rename made and deletes it too.
TEST_F(KilledHostTest, AFileDeletedWhileItsRenameAcrossExtensionsIsUnderWayLeavesNeitherItem) {
  mount();
  auto gate = f.service.gate("POST", "*");
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "report.md").c_str()), 0) << errno;
  ASSERT_TRUE(gate->waitUntilHeld(1));
  ASSERT_EQ(::unlink((design / "report.md").c_str()), 0) << errno;
  killAndRestart(*gate);

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "old.txt"}));
  EXPECT_EQ(namesOnTheService(design), (std::set<std::string>{"Docs", "old.txt"}));
}

// A file renamed across extensions, then replaced by another file renamed over it before the
// service made the new item; the host killed while the old item's deletion is with the service:
// the replaced file's deletion takes the new item, so one file of that name is left there.
TEST_F(KilledHostTest, AFileReplacedWhileItsRenameAcrossExtensionsIsUnderWayLeavesOneFile) {
  mount();
  const std::string kept = contents(design / "old.txt");
  auto creation = f.service.gate("POST", "*");
  ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "report.md").c_str()), 0) << errno;
  ASSERT_TRUE(creation->waitUntilHeld(1));
  ASSERT_EQ(::rename((design / "old.txt").c_str(), (design / "report.md").c_str()), 0) << errno;
  auto deletion = f.service.gate("PATCH", "*");
  creation->open();
  ASSERT_TRUE(deletion->waitUntilHeld(1));
  killAndRestart(*deletion);

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(names(design), (std::set<std::string>{"Docs", "report.md"}));
  EXPECT_EQ(topFilesOnTheService(), (std::set<std::string>{"report.md"}));
  EXPECT_EQ(contents(design / "report.md"), kept);
}

// A rename across extensions of an editor's backup (over a file of that extension) or of a new
// file (while its creation is with the service), the host killed while the service makes the new
// item: the next host learns the item made, so there is one file of that name, here and there.
class RetypeOfAHeldOrNewFileTest : public KilledHostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RetypeOfAHeldOrNewFileTest, MakesOneNewItemWhenTheHostIsKilled) {
  const bool backup = GetParam();
  mount();
  std::shared_ptr<testing::RequestGate> gate;
  fs::path renamed;
  std::string bytes;
  std::set<std::string> top;
  if (backup) {
    renamed = design / "notes.md";
    bytes = "hello";
    top = {"notes.md", "old.txt"};
    put(renamed, "notes");
    settle();
    ASSERT_EQ(::rename((design / "report.txt").c_str(), (design / "report.txt~").c_str()), 0) << errno;
    gate = f.service.gate("POST", "*");
    ASSERT_EQ(::rename((design / "report.txt~").c_str(), renamed.c_str()), 0) << errno;
  } else {
    renamed = design / "new.md";
    bytes = "fresh";
    top = {"new.md", "old.txt", "report.txt"};
    ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / "new.txt", bytes, gate));
    ASSERT_EQ(::rename((design / "new.txt").c_str(), renamed.c_str()), 0) << errno;
    gate->release(2);  // the creation's two calls; the new item's first is held
    ASSERT_TRUE(gate->waitUntilArrived(3));
  }
  ASSERT_TRUE(gate->waitUntilHeld(1));
  killAndRestart(*gate);

  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(topFilesOnTheService(), top);
  EXPECT_EQ(contents(renamed), bytes);
}

INSTANTIATE_TEST_SUITE_P(KilledHost, RetypeOfAHeldOrNewFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ABackupRenamedOverAFile" : "ANewFileRenamed");
                         });

// A new file whose name goes while its creation is with the service, the host killed before the
// answer: the next host learns the item the creation made and deletes it, without sending the
// name the file has here by then, and what the user kept stays.
struct WithdrawnCreation {
  const char* name;
  std::function<void(const fs::path& design)> steps;  // after "a.txt" ("first") went to the service
  std::set<std::string> kept;                          // what the folder holds after, here and there
  std::map<std::string, std::string> bytes;            // of some of those
};

class WithdrawnCreationTest : public KilledHostTest, public ::testing::WithParamInterface<WithdrawnCreation> {};

TEST_P(WithdrawnCreationTest, LeavesOnlyWhatTheUserKept) {
  mount();
  std::shared_ptr<testing::RequestGate> gate;
  ASSERT_NO_FATAL_FAILURE(holdUploadOf(design / "a.txt", "first", gate));
  GetParam().steps(design);
  if (HasFatalFailure()) return;
  killAndRestart(*gate);

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  EXPECT_EQ(names(design), GetParam().kept);
  for (const auto& r : f.service.requests()) EXPECT_EQ(r.body.find("a.txt~"), std::string::npos) << r.body;
  EXPECT_EQ(namesOnTheService(design), GetParam().kept);
  for (const auto& [file, bytes] : GetParam().bytes) EXPECT_EQ(contents(design / file), bytes) << file;
}

INSTANTIATE_TEST_SUITE_P(
    KilledHost, WithdrawnCreationTest,
    ::testing::Values(
        WithdrawnCreation{"RenamedToItsBackupNameAndDeleted",
                          [](const fs::path& design) {
                            ASSERT_EQ(::rename((design / "a.txt").c_str(), (design / "a.txt~").c_str()), 0) << errno;
                            ASSERT_EQ(::unlink((design / "a.txt~").c_str()), 0) << errno;
                          },
                          {"Docs", "old.txt", "report.txt"},
                          {}},
        WithdrawnCreation{"SavedTheWayVimSaves",
                          [](const fs::path& design) {
                            ASSERT_EQ(::rename((design / "a.txt").c_str(), (design / "a.txt~").c_str()), 0) << errno;
                            MountedJournalTest::put(design / "a.txt", "second");
                            ASSERT_EQ(::unlink((design / "a.txt~").c_str()), 0) << errno;
                          },
                          {"Docs", "a.txt", "old.txt", "report.txt"},
                          {{"a.txt", "second"}}},
        WithdrawnCreation{"RenamedAcrossExtensionsThenSavedOver",
                          [](const fs::path& design) {
                            ASSERT_EQ(::rename((design / "a.txt").c_str(), (design / "a.md").c_str()), 0) << errno;
                            MountedJournalTest::put(design / ".goutputstream-1", "saved");
                            ASSERT_EQ(::rename((design / ".goutputstream-1").c_str(), (design / "a.md").c_str()), 0)
                                << errno;
                          },
                          {"Docs", "a.md", "old.txt", "report.txt"},
                          {{"a.md", "saved"}}},
        WithdrawnCreation{"RenamedOverASyncedFile",
                          [](const fs::path& design) {
                            ASSERT_EQ(::rename((design / "a.txt").c_str(), (design / "report.txt").c_str()), 0)
                                << errno;
                          },
                          {"Docs", "old.txt", "report.txt"},
                          {{"report.txt", "first"}}},
        WithdrawnCreation{"ReplacedByASyncedFile",
                          [](const fs::path& design) {
                            ASSERT_EQ(::rename((design / "old.txt").c_str(), (design / "a.txt").c_str()), 0) << errno;
                          },
                          {"Docs", "a.txt", "report.txt"},
                          {{"a.txt", "old"}}}),
    [](const ::testing::TestParamInfo<WithdrawnCreation>& info) { return std::string(info.param.name); });


// A folder made just before the service stalls, filled by the user, the host killed (once or twice)
// while the service holds its creation. When the stall ends the service carries out the held
// requests in some order: a dead host's creation may come after the next host looked for it and
// found nothing, so the service holds two folders of the name. The folder the user filled keeps
// its name and contents, and the late empty twin goes to the service's trash; a twin someone put
// something in stays, numbered.
struct LateTwinOrder {
  const char* name;
  // Held requests by label, carried out in this order: "P<n>" the n-th folder creation, "G<n>" the
  // lookup of host n (the first host sends none); "kill" kills the host that is up, "kill once
  // answered" after a creation was answered, so the next host sends no lookup.
  std::vector<std::string> steps;
  bool twinFilled = false;  // another client puts a file in the twin once the stall is over
};
void PrintTo(const LateTwinOrder& order, std::ostream* out) { *out << order.name; }

class LateFolderTwinTest : public KilledHostTest, public ::testing::WithParamInterface<LateTwinOrder> {
 protected:
  // A test that stopped half way leaves nothing waiting.
  ~LateFolderTwinTest() override {
    if (stall) stall->open();
    for (const auto& dead : deadExtensions) dead->thaw();
  }
  // Killed with the stall kept: what the dead host sent stays held, and so does what the next
  // sends, starting with its lookup of the creation unless a creation was answered already.
  void killDuringTheStall(bool lookup = true) {
    ASSERT_NO_FATAL_FAILURE(waitForReleases());
    domain->abandon();
    extension->freeze();
    deadHosts.push_back(std::move(domain));
    deadExtensions.push_back(extension);
    mount();
    if (lookup) {
      ASSERT_NE(heldTicket("G" + std::to_string(deadHosts.size() + 1)), 0);
    }
  }
  bool waitUntilArrived(std::string_view method, std::string_view path) {
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (f.service.requests(method, path).empty()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  bool waitUntilOneLiveFolderNamed(const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + kLimit;
    do {
      std::size_t live = 0;
      for (const SyncItem& row : db->children("w1", ExtensionFixture::domain)) {
        live += row.entity == "folder" && row.name == name && !row.trashedAt;
      }
      if (live == 1) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  // The ticket of the held request with this label, once it is held. Labels go to the held
  // requests in arrival order.
  int heldTicket(const std::string& label) {
    const auto until = std::chrono::steady_clock::now() + kLimit;
    do {
      for (const auto& held : stall->heldRequests()) {
        if (!labels.contains(held.ticket)) {
          const bool folders = held.request.path == "folders";
          labels[held.ticket] = !folders                        ? held.request.method + " " + held.request.path
                                : held.request.method == "POST" ? "P" + std::to_string(++creations)
                                                                : "G" + std::to_string(++lookups + 1);
        }
        if (labels[held.ticket] == label) return held.ticket;
      }
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return 0;
  }

  std::shared_ptr<testing::RequestGate> stall;
  std::map<int, std::string> labels;  // ticket -> label
  int creations = 0;
  int lookups = 0;
  std::vector<std::unique_ptr<fp::host::MountedDomain>> deadHosts;
  std::vector<std::shared_ptr<FreezingExtension>> deadExtensions;
};

TEST_P(LateFolderTwinTest, TheUsersFolderKeepsItsNameAndTheEmptyTwinIsTrashed) {
  mount();
  const fs::path work = design / "W";
  stall = f.service.stall();
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0) << errno;
  ASSERT_NE(heldTicket("P1"), 0);
  ASSERT_EQ(::mkdir((work / "a").c_str(), 0755), 0) << errno;
  put(work / "a" / "f", "first");
  ASSERT_NO_FATAL_FAILURE(killDuringTheStall());
  for (const std::string& step : GetParam().steps) {
    SCOPED_TRACE(step);
    if (step == "kill" || step == "kill once answered") {
      ASSERT_NO_FATAL_FAILURE(killDuringTheStall(step == "kill"));
      continue;
    }
    const int ticket = heldTicket(step);
    ASSERT_NE(ticket, 0);
    ASSERT_TRUE(stall->carryOut(ticket));
    // Host n sends creation n. Here a dead host's extension lives on in the test's process: what
    // it does with the answer before answering is over before the service goes on, so it never
    // lands after what the live host does.
    const std::size_t host = step.starts_with("P") ? std::stoul(step.substr(1)) : 0;
    if (host >= 1 && host <= deadExtensions.size()) {
      ASSERT_TRUE(deadExtensions[host - 1]->waitUntilAllFrozen(kLimit));
    }
  }
  stall->open();
  settle();
  settle();
  for (const auto& dead : deadExtensions) dead->thaw();
  if (GetParam().twinFilled) {
    const std::string users = identifierAt(work);
    std::string twin;
    for (const SyncItem& row : db->children("w1", ExtensionFixture::domain)) {
      if (row.entity == "folder" && row.name == "W" && row.id != users) twin = row.id;
    }
    ASSERT_FALSE(twin.empty());
    f.service.addFile("q1", "w1", twin, "theirs", "theirs",
                      testing::FileOptions{"txt", "regular", "text/plain", 1, "v1"});
    f.service.setVersionBytes("theirs", "v1", "t");
    db->upsert({fileRow("theirs", twin, "theirs.txt", "v1", 1)});
  }
  // The mirror has the service's folders (the dead hosts' answers put them there, as the change
  // feed would): the mount lists it again, and again once the twins are dealt with.
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  if (GetParam().twinFilled) {
    ASSERT_TRUE(waitUntilArrived("GET", "files"));
  } else {
    ASSERT_TRUE(waitUntilOneLiveFolderNamed("W"));
  }
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  std::set<std::string> top{"Docs", "W", "old.txt", "report.txt"};
  std::set<std::string> paths{"Docs/", "Docs/note.txt", "W/", "W/a/", "W/a/f", "old.txt", "report.txt"};
  if (GetParam().twinFilled) {
    top.insert("W (2)");
    // The service's tree shows a second folder of one name as "#2", both folders' contents under
    // the name.
    paths.insert({"W/#2", "W/theirs.txt"});
  }
  EXPECT_EQ(names(design), top);
  EXPECT_EQ(names(work), std::set<std::string>{"a"});
  EXPECT_EQ(contents(work / "a" / "f"), "first");
  if (GetParam().twinFilled) {
    EXPECT_EQ(names(design / "W (2)"), std::set<std::string>{"theirs.txt"});
  }
  std::set<std::string> onTheService;
  for (const auto& [path, bytes] : f.service.workspaceTree("q1", "w1")) onTheService.insert(path);
  EXPECT_EQ(onTheService, paths);
  EXPECT_EQ(namesOnTheService(design), top);
  EXPECT_EQ(names(work), std::set<std::string>{"a"});
  EXPECT_EQ(contents(work / "a" / "f"), "first");
}

INSTANTIATE_TEST_SUITE_P(
    Stall, LateFolderTwinTest,
    ::testing::Values(LateTwinOrder{"LookupThenDeadCreationThenOwn", {"G2", "P1", "P2"}},
                      LateTwinOrder{"LookupThenOwnThenDeadCreation", {"G2", "P2", "P1"}},
                      LateTwinOrder{"DeadCreationThenLookup", {"P1", "G2"}},
                      LateTwinOrder{"TwoKillsAndBothDeadCreationsFirst", {"G2", "kill", "G3", "P1", "P2", "P3"}},
                      LateTwinOrder{"TwoKillsAndTheFirstHostsLast", {"G2", "kill", "G3", "P2", "P3", "P1"}},
                      // The next host resumes with the dead creation's folder before its own late
                      // creation makes the twin.
                      LateTwinOrder{"KilledAfterTheDeadCreationAndItsOwnLast",
                                    {"G2", "P1", "kill once answered", "P2"}},
                      LateTwinOrder{"TwinFilledBySomeone", {"G2", "P1", "P2"}, true}),
    [](const ::testing::TestParamInfo<LateTwinOrder>& info) { return std::string(info.param.name); });

// The same race when the user removes the folder ("rmdir") or moves it into Docs ("mv") while the
// service stalls, before or after the kill, or once the late twin is made: the twin comes where the
// folder was, with no folder of the user's beside it, and still goes to the trash.
class LateTwinOfAFolderGoneTest : public LateFolderTwinTest {};

TEST_P(LateTwinOfAFolderGoneTest, TheLateTwinIsTrashedAndTheFolderStaysWhereTheUserLeftIt) {
  const auto& steps = GetParam().steps;
  const bool moved = std::find(steps.begin(), steps.end(), "mv") != steps.end();
  mount();
  const fs::path work = design / "W";
  stall = f.service.stall();
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0) << errno;
  ASSERT_NE(heldTicket("P1"), 0);
  if (moved) put(work / "f", "first");
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    if (step == "kill") {
      ASSERT_NO_FATAL_FAILURE(killDuringTheStall());
    } else if (step == "rmdir") {
      ASSERT_EQ(::rmdir(work.c_str()), 0) << errno;
    } else if (step == "mv") {
      ASSERT_EQ(::rename(work.c_str(), (design / "Docs" / "W").c_str()), 0) << errno;
    } else {
      const int ticket = heldTicket(step);
      ASSERT_NE(ticket, 0);
      ASSERT_TRUE(stall->carryOut(ticket));
      // As above: a dead host's extension has done with its answer before the service goes on.
      const bool creation = step.starts_with("P") && step.find(' ') == std::string::npos;
      const std::size_t host = creation ? std::stoul(step.substr(1)) : 0;
      if (host >= 1 && host <= deadExtensions.size()) {
        ASSERT_TRUE(deadExtensions[host - 1]->waitUntilAllFrozen(kLimit));
      }
    }
  }
  stall->open();
  settle();
  settle();
  for (const auto& dead : deadExtensions) dead->thaw();
  // The dead hosts' answers put the service's folders in the mirror, as the change feed would.
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());
  const auto until = std::chrono::steady_clock::now() + kLimit;
  auto liveW = [&] {
    const auto rows = db->children("w1", ExtensionFixture::domain);
    return std::any_of(rows.begin(), rows.end(), [](const SyncItem& row) {
      return row.entity == "folder" && row.name == "W" && !row.trashedAt;
    });
  };
  while (liveW() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_NO_FATAL_FAILURE(listTheMirrorAgain());

  EXPECT_TRUE(domain->replica().stagedWrites().empty());
  EXPECT_TRUE(domain->replica().namespaceOps().empty());
  const std::set<std::string> top{"Docs", "old.txt", "report.txt"};
  std::set<std::string> paths{"Docs/", "Docs/note.txt", "old.txt", "report.txt"};
  if (moved) paths.insert({"Docs/W/", "Docs/W/f"});
  EXPECT_EQ(names(design), top);
  EXPECT_EQ(namesOnTheService(design), top);
  std::set<std::string> onTheService;
  for (const auto& [path, bytes] : f.service.workspaceTree("q1", "w1")) onTheService.insert(path);
  EXPECT_EQ(onTheService, paths);
  if (moved) {
    EXPECT_EQ(names(design / "Docs"), (std::set<std::string>{"W", "note.txt"}));
    EXPECT_EQ(contents(design / "Docs" / "W" / "f"), "first");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stall, LateTwinOfAFolderGoneTest,
    ::testing::Values(
        LateTwinOrder{"RemovedThenKilledThenOwnRemovedBeforeTheDeadCreation",
                      {"rmdir", "kill", "G2", "P2", "PATCH contents/trash", "P1"}},
        LateTwinOrder{"KilledThenRemovedThenDeadCreationBeforeOwn", {"kill", "rmdir", "G2", "P1", "P2"}},
        LateTwinOrder{"RemovedThenTwoKills",
                      {"rmdir", "kill", "G2", "kill", "G3", "P2", "P3", "PATCH contents/trash", "P1"}},
        LateTwinOrder{"MovedThenKilledThenOwnMovedBeforeTheDeadCreation",
                      {"mv", "kill", "G2", "P2", "PATCH contents/move", "P1"}},
        LateTwinOrder{"KilledThenMovedOnceTheTwinIsMade", {"kill", "G2", "P2", "P1", "mv"}}),
    [](const ::testing::TestParamInfo<LateTwinOrder>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::test
