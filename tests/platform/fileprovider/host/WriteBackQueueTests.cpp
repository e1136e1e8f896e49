// The write path end to end without FUSE: the calls the mount's handlers make, over the real
// extension and the loopback service.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/fileprovider/host/ItemStatus.h"
#include "platform/log/Log.h"
#include "tests/platform/fileprovider/host/WriteBackFixture.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// Editors' and browsers' ways of saving: each ends as one write of the final name, with no
// temporary name ever reaching the service, and nothing sent before the settle period after the
// last close or rename.
TEST(WriteBack, AtomicSavesSendOneWriteUnderTheFinalName) {
  using F = WriteBackFixture;
  struct Case {
    const char* name;
    std::function<void(F&)> save;
    std::string temporary;  // never seen by the service
    bool newFile;           // else a new version of f1
    std::string finalName;
  };
  const Case cases[] = {
      {"gedit: temp file renamed over the document",
       [](F& f) {
         auto h = f.create("Design/.goutputstream-7TQ2K1");
         f.write(h, "new");
         f.queue->release(h);
         f.after(900ms);
         f.rename("Design/.goutputstream-7TQ2K1", F::notes);
       },
       ".goutputstream", false, "notes.txt"},
      {"vim: document to its backup, new document, backup deleted",
       [](F& f) {
         f.rename(F::notes, "Design/notes.txt~");
         auto h = f.create(F::notes);
         f.write(h, "new");
         f.queue->release(h);
         f.unlink("Design/notes.txt~");
       },
       "notes.txt~", false, "notes.txt"},
      {"browser: download replacing the document",
       [](F& f) {
         auto h = f.create("Design/notes.txt.part");
         f.write(h, "new");
         f.queue->release(h);
         f.after(900ms);
         f.rename("Design/notes.txt.part", F::notes);
       },
       ".part", false, "notes.txt"},
      {"browser: download of a new file",
       [](F& f) {
         auto h = f.create("Design/report.pdf.part");
         f.write(h, "new");
         f.queue->release(h);
         f.after(900ms);
         f.rename("Design/report.pdf.part", "Design/report.pdf");
       },
       ".part", true, "report.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBackFixture f;
    f.service.clearRequests();
    c.save(f);
    const host::Inode inode = f.names.at(std::string("Design/") + c.finalName);

    f.after(900ms);  // the rename or the last close started the period again
    EXPECT_FALSE(f.sending());
    f.after(100ms);
    ASSERT_TRUE(f.waitForSent(1));
    f.after(10s);

    std::lock_guard lock(f.recorded->mutex);
    ASSERT_EQ(f.recorded->sent.size(), 1u);
    const auto& sent = f.recorded->sent[0];
    EXPECT_EQ(sent.inode, inode);  // the name keeps the inode the kernel gave it
    EXPECT_EQ(sent.item->filename(), c.finalName);
    EXPECT_EQ(sent.item->parentItemIdentifier(), "w1");
    EXPECT_EQ(f.service.requests("POST", "files/regular").size(), c.newFile ? 1u : 0u);
    EXPECT_EQ(f.service.requests("PATCH", "contents/trash").size(), 0u);
    const fp::ItemIdentifier id = sent.item->itemIdentifier();
    if (!c.newFile) {
      EXPECT_EQ(id, "f1");
      EXPECT_EQ(sent.sentAs, "f1");
      EXPECT_EQ(f.service.requests("POST", "files/f1/versions").size(), 1u);
    }
    const std::string version = text(sent.item->itemVersion().contentVersion);
    ASSERT_TRUE(f.service.versionContent(id, version).has_value());
    EXPECT_EQ(f.service.versionContent(id, version)->bytes, "new");
    for (const auto& r : f.service.requests()) {
      EXPECT_EQ(r.path.find(c.temporary), std::string::npos) << r.path;
      EXPECT_EQ(r.body.find(c.temporary), std::string::npos) << r.body;
    }
    EXPECT_TRUE(f.replica->stagedWrites().empty());
    EXPECT_TRUE(f.stagingFiles().empty());
  }
}

// A refused write keeps its file and goes again after the backoff; an unreachable service holds
// every write until the error is resolved, whatever the time.
TEST(WriteBack, FailuresKeepTheFileAndRetry) {
  struct Case {
    const char* name;
    int status;
    bool offline;
  };
  const Case cases[] = {{"refused", 400, false}, {"unreachable", 503, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBackFixture f;
    f.service.scriptError("POST", "files/f1/versions/generate-upload-url", c.status);
    auto h = f.openNotes();
    f.write(h, "new");
    f.queue->release(h);
    f.after(1s);
    ASSERT_TRUE(f.recorded->waitUntil([&] { return !f.recorded->failures.empty(); }));

    const auto rows = f.replica->stagedWrites();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].attempts, 1);
    EXPECT_EQ(rows[0].state, host::StagedState::pending);
    EXPECT_EQ(readFile(f.staging->fileOf(rows[0])), "new");
    EXPECT_EQ(f.queue->pump().has_value(), !c.offline);

    f.after(9s);  // the first backoff is 10 s
    EXPECT_FALSE(f.sending());
    f.after(1min);
    if (c.offline) {
      EXPECT_FALSE(f.sending());
      f.queue->errorResolved();
      f.queue->pump();
    }
    ASSERT_TRUE(f.waitForSent(1));
    EXPECT_EQ(f.service.requests("POST", "files/f1/versions").size(), 1u);
    std::lock_guard lock(f.recorded->mutex);
    EXPECT_EQ(f.service.versionContent("f1", text(f.recorded->sent[0].item->itemVersion().contentVersion))->bytes,
              "new");
    EXPECT_EQ(f.recorded->failures.size(), 1u);
  }
}

// A host that stopped with writes in its journal, before or during their sending, sends each
// once when it starts again; a new file goes under its provisional identifier.
TEST(WriteBack, ARestartSendsEachJournalledWriteOnce) {
  for (const bool wasSending : {false, true}) {
    SCOPED_TRACE(wasSending ? "stopped while sending" : "stopped before sending");
    WriteBackFixture f;
    auto edit = f.openNotes(true);
    f.write(edit, "edited");
    f.queue->release(edit);
    auto made = f.create("Design/plan.txt");
    f.write(made, "planned");
    f.queue->release(made);
    if (wasSending) {
      for (auto w : f.replica->stagedWrites()) {
        w.state = host::StagedState::sending;
        f.replica->updateStagedWrite(w);
      }
    }
    const auto journal = f.replica->stagedWrites();
    ASSERT_EQ(journal.size(), 2u);
    f.queue.reset();  // stopped: nothing was sent
    f.service.clearRequests();

    f.queue = f.makeQueue();
    f.queue->resume();
    f.queue->pump();
    ASSERT_TRUE(f.waitForSent(2));
    f.after(1min);
    f.queue->resume();
    f.after(1min);

    EXPECT_EQ(f.service.requests("POST", "files/f1/versions").size(), 1u);
    EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 1u);
    std::lock_guard lock(f.recorded->mutex);
    EXPECT_EQ(f.recorded->sent.size(), 2u);
    for (const auto& s : f.recorded->sent) {
      if (s.item->itemIdentifier() == "f1") continue;
      EXPECT_EQ(s.item->filename(), "plan.txt");
      const bool provisional = std::any_of(journal.begin(), journal.end(),
                                           [&](const host::StagedWrite& w) { return w.identifier == s.sentAs; });
      EXPECT_TRUE(provisional) << s.sentAs;
    }
    EXPECT_TRUE(f.replica->stagedWrites().empty());
  }
}

// The service's version moved while the file was edited here: the item is reported in conflict
// with the service's version, and the user's bytes are kept where the log says.
TEST(WriteBack, AConflictKeepsTheLocalEditAndNamesWhere) {
  WriteBackFixture f;
  auto h = f.openNotes();
  f.write(h, "mine");
  f.queue->release(h);
  f.service.setActiveVersion("f1", "v-remote");
  f.db->setActiveVersion("f1", "v-remote");
  log::ScopedCapture capture;
  f.after(1s);
  ASSERT_TRUE(f.recorded->waitUntil([&] { return !f.recorded->conflicts.empty(); }));

  std::lock_guard lock(f.recorded->mutex);
  const auto& conflict = f.recorded->conflicts[0];
  EXPECT_EQ(conflict.inode, f.names.at(WriteBackFixture::notes));
  EXPECT_EQ(text(conflict.item->itemVersion().contentVersion), "v-remote");
  EXPECT_EQ(readFile(conflict.kept), "mine");
  EXPECT_EQ(conflict.kept, f.recovery() / WriteBackFixture::notes);
  const auto messages = capture.sink().messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
    return m.find(conflict.kept.string()) != std::string::npos;
  }));
  EXPECT_TRUE(f.recorded->sent.empty());
  EXPECT_TRUE(f.replica->stagedWrites().empty());
  EXPECT_TRUE(f.stagingFiles().empty());
}

// Scratch names editors and file managers write are kept here, never sent, however long they
// stay closed, and stay in the journal so nothing of them is lost.
TEST(WriteBack, KeepLocalNamesAreNeverSent) {
  const char* names[] = {"Design/.goutputstream-AB12CD", "Design/.notes.txt.swp", "Design/4913",
                         "Design/notes.txt~", "Design/.~lock.notes.odt#", "Design/.directory"};
  WriteBackFixture f;
  f.service.clearRequests();
  for (const char* name : names) {
    auto h = f.create(name);
    f.write(h, "scratch");
    f.queue->release(h);
  }
  f.after(1s);
  f.after(1h);
  EXPECT_EQ(f.writes(), 0u);
  EXPECT_EQ(f.replica->stagedWrites().size(), std::size(names));

  // Removing one sends nothing either.
  f.unlink("Design/4913");
  f.after(1h);
  EXPECT_EQ(f.writes(), 0u);
  EXPECT_EQ(f.replica->stagedWrites().size(), std::size(names) - 1);
  EXPECT_EQ(f.sentCount(), 0u);
}

// A held item whose old name got no new file is deleted when its held name goes.
TEST(WriteBack, DeletingAHeldNameWithoutASuccessorDeletesTheItem) {
  WriteBackFixture f;
  f.service.clearRequests();
  f.rename(WriteBackFixture::notes, "Design/notes.txt~");
  EXPECT_TRUE(f.queue->isHeld("Design/notes.txt~"));
  EXPECT_EQ(f.writes(), 0u);
  f.unlink("Design/notes.txt~");
  EXPECT_FALSE(f.queue->isHeld("Design/notes.txt~"));
  // Journalled like any deletion; the owner's timer pumps, here the test does.
  for (int i = 0; i < 3000 && !f.replica->namespaceOps().empty(); ++i) {
    f.queue->pump();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(f.replica->namespaceOps().empty());
  EXPECT_EQ(f.service.requests("PATCH", "contents/trash").size(), 1u);
}

// Both names known to the service: the rename is answered at once and journalled; the replaced
// item goes first, then the moved one takes its name.
TEST(WriteBack, RenameOverASyncedFileDeletesItThenRenames) {
  WriteBackFixture f;
  f.service.clearRequests();
  auto r = f.recorded;
  const auto outcome =
      f.queue->rename({f.name("Design/todo.txt"), f.name(WriteBackFixture::notes), "w1"}, [r](int e) {
        std::lock_guard lock(r->mutex);
        r->replies.push_back(e);
        r->changed.notify_all();
      });
  ASSERT_TRUE(outcome.handled);
  {
    std::lock_guard lock(f.recorded->mutex);
    EXPECT_EQ(f.recorded->replies, std::vector<int>{0});
  }
  EXPECT_EQ(f.writes(), 0u);
  EXPECT_EQ(f.replica->namespaceOps().size(), 2u);
  // The owner's timer pumps on each answer; here the test does.
  for (int i = 0; i < 3000 && f.sentCount() == 0; ++i) {
    f.queue->pump();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(f.waitForSent(1));
  std::lock_guard lock(f.recorded->mutex);
  ASSERT_EQ(f.recorded->sent.size(), 1u);
  EXPECT_EQ(f.recorded->sent[0].item->itemIdentifier(), "f2");
  EXPECT_EQ(f.recorded->sent[0].item->filename(), "notes.txt");
  EXPECT_EQ(f.recorded->sent[0].inode, f.names.at("Design/todo.txt"));
  const auto trashed = f.service.requests("PATCH", "contents/trash");
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_NE(trashed[0].body.find("f1"), std::string::npos);
  EXPECT_EQ(f.service.requests("PATCH", "files").size(), 1u);
  EXPECT_TRUE(f.replica->namespaceOps().empty());
}

// Two saves of an editor, the second while the first one's upload is still running: the second
// follows the first as the item's next version; the item is never deleted.
TEST(WriteBack, ASecondSaveDuringTheFirstUploadFollowsItAndDeletesNothing) {
  WriteBackFixture f;
  f.service.clearRequests();
  const auto gate = f.service.gate("POST", "files/f1/versions/generate-upload-url");
  auto save = [&](const std::string& temporary, const std::string& bytes) {
    auto h = f.create(temporary);
    f.write(h, bytes);
    f.queue->release(h);
    f.rename(temporary, WriteBackFixture::notes);
  };
  save("Design/.goutputstream-AAAAAA", "first");
  f.after(1s);
  ASSERT_TRUE(gate->waitUntilHeld(1));
  save("Design/.goutputstream-BBBBBB", "second");
  gate->open();
  ASSERT_TRUE(f.waitForSent(1));
  f.after(1s);
  ASSERT_TRUE(f.waitForSent(2));
  f.after(1min);

  EXPECT_EQ(f.service.requests("PATCH", "contents/trash").size(), 0u);
  const auto bytes = f.versionBytes("f1");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), "second");
  EXPECT_EQ(f.service.requests("POST", "files/f1/versions").size(), 2u);
  EXPECT_TRUE(f.replica->stagedWrites().empty());
  EXPECT_TRUE(f.stagingFiles().empty());
}

// Between the service's answer and the replica taking it, a read still finds the sent bytes;
// afterwards they are the new version's copy for reading, so nothing is downloaded again.
TEST(WriteBack, ASentWritesBytesStayReadableUntilTheyAreTheNewVersionsCopy) {
  WriteBackFixture f;
  auto h = f.create("Design/plan.txt");
  f.write(h, "planned");
  f.queue->release(h);
  const host::Inode created = f.names.at("Design/plan.txt");
  auto e = f.openNotes(true);
  f.write(e, "edited");
  f.queue->release(e);
  f.after(1s);
  ASSERT_TRUE(f.waitForSent(2));
  f.after(1s);

  std::lock_guard lock(f.recorded->mutex);
  for (const auto& sent : f.recorded->sent) {
    const std::string bytes = sent.inode == created ? "planned" : "edited";
    EXPECT_EQ(sent.stagedThen, bytes) << sent.sentAs;
    EXPECT_EQ(f.recorded->keptSent[sent.item->itemIdentifier()], bytes) << sent.sentAs;
  }
  EXPECT_TRUE(f.replica->stagedWrites().empty());
  EXPECT_TRUE(f.stagingFiles().empty());
}

// A version conflict: the edit being sent and every later edit of the item queued behind it go
// to the recovery folder; none is uploaded on top of the version that won.
TEST(WriteBack, AfterAConflictLaterEditsAreKeptNotSentOnTheWinner) {
  WriteBackFixture f;
  f.service.setActiveVersion("f1", "v-remote");
  f.db->setActiveVersion("f1", "v-remote");
  const auto gate = f.service.gate("POST", "files/f1/versions/generate-upload-url");
  auto first = f.openNotes(true);
  f.write(first, "first");
  f.queue->release(first);
  f.after(1s);
  ASSERT_TRUE(gate->waitUntilHeld(1));
  auto second = f.openNotes(true);  // the first is being sent: a row of its own behind it
  f.write(second, "second");
  f.queue->release(second);
  gate->open();
  ASSERT_TRUE(f.recorded->waitUntil([&] { return !f.recorded->conflicts.empty(); }));
  f.after(1s);
  f.after(1min);
  ASSERT_TRUE(f.waitUntilSettled());

  for (const auto& b : f.versionBytes("f1")) EXPECT_NE(b, "second");
  EXPECT_TRUE(f.replica->stagedWrites().empty());
  EXPECT_EQ(readFile(f.recovery() / "Design/notes.txt"), "first");
  EXPECT_EQ(readFile(f.recovery() / "Design/notes (2).txt"), "second");
  EXPECT_TRUE(f.stagingFiles().empty());
}

// A write whose item (or the folder a new file goes into) is gone on the service is not retried
// for ever: its bytes go to the recovery folder and its row goes.
TEST(WriteBack, AWriteToSomethingGoneOnTheServiceGoesToTheRecoveryFolder) {
  struct Case {
    const char* name;
    std::string path;
    fp::ItemIdentifier gone;
  };
  const Case cases[] = {{"the edited file was deleted", WriteBackFixture::notes, "f1"},
                        {"the new file's folder was deleted", "Design/plan.txt", "w1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBackFixture f;
    auto h = c.path == WriteBackFixture::notes ? f.openNotes(true) : f.create(c.path);
    f.write(h, "unsendable");
    f.queue->release(h);
    f.replica->applyAnswers({}, {c.gone});
    f.service.clearRequests();
    f.after(1s);
    ASSERT_TRUE(f.recorded->waitUntil([&] { return !f.recorded->rescued.empty(); }));
    f.after(1h);

    EXPECT_EQ(f.writes(), 0u);
    EXPECT_TRUE(f.replica->stagedWrites().empty());
    std::lock_guard lock(f.recorded->mutex);
    ASSERT_EQ(f.recorded->rescued.size(), 1u);
    EXPECT_EQ(f.recorded->rescued[0], f.recovery() / c.path);
    EXPECT_EQ(readFile(f.recorded->rescued[0]), "unsendable");
    EXPECT_TRUE(f.recorded->failures.empty());
  }
}

// A host that died while a file was open for writing: the half-written file is not sent as a
// version. It stays staged, interrupted, with a copy in the recovery folder, until the user
// writes it again.
TEST(WriteBack, AFileOpenWhenTheHostDiedIsNotSentButKeptInterrupted) {
  WriteBackFixture f;
  auto open = f.openNotes(true);
  f.write(open, "half writ");
  // The host dies: its handles, staging area and queue go; the journal and files stay.
  f.queue.reset();
  f.staging = std::make_shared<host::StagingArea>(f.replica, f.home.path() / "fp" / "staging");
  f.service.clearRequests();

  f.queue = f.makeQueue();
  f.queue->resume();
  f.after(1s);
  f.after(1h);
  EXPECT_EQ(f.writes(), 0u);
  auto rows = f.replica->stagedWrites();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, host::StagedState::interrupted);
  EXPECT_EQ(readFile(f.staging->fileOf(rows[0])), "half writ");
  EXPECT_EQ(readFile(f.recovery() / WriteBackFixture::notes), "half writ");
  EXPECT_EQ(host::itemStatus({.staged = rows[0].state}), "interrupted");

  // A second restart keeps it as it is, with no second copy.
  f.queue = f.makeQueue();
  f.queue->resume();
  f.after(1h);
  EXPECT_EQ(f.writes(), 0u);
  EXPECT_FALSE(std::filesystem::exists(f.recovery() / "Design/notes (2).txt"));

  // Written and closed again: the user's bytes go.
  auto again = f.openNotes();
  f.write(again, "whole");
  f.queue->release(again);
  f.after(1s);
  ASSERT_TRUE(f.waitForSent(1));
  EXPECT_EQ(f.versionBytes("f1").back(), "whole");
  EXPECT_TRUE(f.replica->stagedWrites().empty());
}

// An unlink the queue leaves to the caller keeps the staged edit until the service has deleted
// the item: a refused or offline delete loses nothing.
TEST(WriteBack, AnUnlinkKeepsTheStagedEditUntilTheServiceDeletedTheItem) {
  WriteBackFixture f;
  auto h = f.openNotes(true);
  f.write(h, "edited");
  f.queue->release(h);
  EXPECT_FALSE(f.queue->unlink(f.name(WriteBackFixture::notes), [](int) { ADD_FAILURE() << "replied"; }));
  auto rows = f.replica->stagedWrites();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(readFile(f.staging->fileOf(rows[0])), "edited");

  f.queue->deleted(f.names.at(WriteBackFixture::notes));
  EXPECT_TRUE(f.replica->stagedWrites().empty());
  EXPECT_TRUE(f.stagingFiles().empty());
}

// Many files closed at once go a few at a time, never one call per file all together.
TEST(WriteBack, AtMostMaxInFlightWritesAreWithTheExtensionAtOnce) {
  WriteBackFixture f;
  const auto gate = f.service.gate("POST", "files/generate-upload-url");
  for (int i = 0; i < 10; ++i) {
    auto h = f.create("Design/file" + std::to_string(i) + ".txt");
    f.write(h, "bytes " + std::to_string(i));
    f.queue->release(h);
  }
  f.after(1s);
  ASSERT_TRUE(gate->waitUntilHeld(4));
  f.queue->pump();
  const auto rows = f.replica->stagedWrites();
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const host::StagedWrite& w) { return w.state == host::StagedState::sending; }),
            4);
  gate->open();
  // The owner's timer pumps again on each answer; here the test does.
  for (std::size_t n = 4; n < 10; n += 4) {
    ASSERT_TRUE(f.waitForSent(n));
    f.queue->pump();
  }
  ASSERT_TRUE(f.waitForSent(10));
  EXPECT_LE(gate->mostHeldAtOnce(), 4);
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 10u);
}

// A new file's journal row and the name it shows under are one commit: when the name cannot be
// recorded, no row is left to be sent later and no handle stays open.
TEST(WriteBack, ANewFileWhoseNameCannotBeRecordedLeavesNothingBehind) {
  WriteBackFixture f;
  const auto before = f.replica->stagedWrites().size();
  host::Inode made = 0;
  EXPECT_THROW(f.queue->create("Design/new.txt",
                               [&](host::Inode inode) {
                                 made = inode;
                                 throw std::runtime_error("the disk is full");
                               }),
               std::runtime_error);
  ASSERT_NE(made, 0u);
  EXPECT_EQ(f.replica->stagedWrites().size(), before);
  EXPECT_EQ(f.staging->openHandles(made), 0u);
  std::size_t stagedFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(f.staging->folder())) stagedFiles += entry.is_regular_file();
  EXPECT_EQ(stagedFiles, before);
  f.after(1s);
  EXPECT_TRUE(f.service.requests("POST", "files/regular").empty());
}

// A copy of many files closes one each moment: a close wakes the pump only when nothing else
// brings it back before the file settles, and no file is left behind by a wake not made.
TEST(WriteBack, AClosedFileWakesThePumpOnlyWhenNothingBringsItBackSooner) {
  WriteBackFixture f;
  const auto closeNew = [&](const std::string& path) {
    auto h = f.create(path);
    f.write(h, path);
    f.queue->release(h);
  };
  ASSERT_FALSE(f.queue->pump());  // nothing due: the pump comes back only when woken
  closeNew("Design/a.txt");
  EXPECT_EQ(f.wakes(), 1);
  ASSERT_TRUE(f.queue->pump());  // comes back when a.txt settles
  closeNew("Design/b.txt");  // settles no sooner
  EXPECT_EQ(f.wakes(), 1);
  f.after(1s);
  ASSERT_TRUE(f.waitForSent(2));

  // Every upload place taken: the answers bring the pump back.
  const auto gate = f.service.gate("POST", "files/generate-upload-url");
  for (int i = 0; i < 4; ++i) closeNew("Design/held" + std::to_string(i) + ".txt");
  f.after(1s);
  ASSERT_TRUE(gate->waitUntilHeld(4));
  const int before = f.wakes();
  closeNew("Design/late.txt");
  EXPECT_EQ(f.wakes(), before);
  gate->open();
  ASSERT_TRUE(f.waitForSent(6));
  f.after(1s);
  ASSERT_TRUE(f.waitForSent(7));
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 7u);
}

// A file opened for writing under the local identifier it had a moment before its creation was
// answered (the handler read it before the answer reached the replica): the edit is the made
// item's next version, never "gone on the service".
TEST(WriteBack, AnEditOpenedJustBeforeTheCreationsAnswerIsTheNewItemsNextVersion) {
  WriteBackFixture f;
  auto h = f.create("Design/a.txt");
  f.write(h, "first");
  f.queue->release(h);
  f.after(1s);
  ASSERT_TRUE(f.waitForSent(1));
  const host::Inode inode = f.names.at("Design/a.txt");
  fp::ItemPtr made;
  fp::ItemIdentifier local;
  {
    std::lock_guard lock(f.recorded->mutex);
    made = f.recorded->sent.back().item;
    local = f.recorded->sent.back().sentAs;
  }
  // The handler's open, with what it read before the answer; then the answer reaches the replica.
  auto again = f.queue->openForWrite({inode, local, "Design/a.txt", std::nullopt, std::nullopt, true});
  f.replica->rebind(made->itemIdentifier(), inode, false);
  f.replica->applyAnswers({made}, {});
  f.write(again.handle, "second");
  f.queue->release(again.handle);
  f.after(1s);
  ASSERT_TRUE(f.waitForSent(2));

  std::lock_guard lock(f.recorded->mutex);
  EXPECT_TRUE(f.recorded->rescued.empty());
  EXPECT_EQ(f.recorded->sent.back().item->itemIdentifier(), made->itemIdentifier());
  EXPECT_EQ(f.versionBytes(made->itemIdentifier()).back(), "second");
}

// A document renamed across extensions and saved over (a temporary file renamed onto it) just as
// the new item is told to the document: the change follows the save's file, which is told the new
// item at once, not only once the old item's deletion is answered. Until then the document's old
// inode would show the new item, and lose it to the save's file under whatever name the user gave
// it meanwhile.
TEST(WriteBack, ASaveOverARetypedFileAsItsNewItemIsToldTakesTheNewItemAtOnce) {
  WriteBackFixture f;
  const host::Inode document = f.names.at(WriteBackFixture::notes);
  const std::string retyped = "Design/notes.md";
  const std::string temporary = "Design/.goutputstream-AAAAAA";
  std::vector<host::Inode> told;  // under f.recorded->mutex
  host::WriteBackSetup setup{f.host.extension(f.domain), f.replica, f.staging, extension::isKeepLocalName, f.clock,
                             f.home.path() / "kept"};
  host::WriteBackEvents events;
  events.sent = [&](host::Inode inode, const fp::ItemIdentifier&, const fp::ItemPtr&, bool) {
    bool first = false;
    {
      std::lock_guard lock(f.recorded->mutex);
      told.push_back(inode);
      first = told.size() == 1;
      f.recorded->changed.notify_all();
    }
    if (!first) return;
    auto h = f.create(temporary);
    f.write(h, "saved");
    f.queue->release(h);
    f.rename(temporary, retyped);
  };
  f.queue = host::WriteBackQueue::make(std::move(setup), std::move(events));
  const auto folder = f.replica->itemAt("Design").value();
  const auto item = f.replica->item(document).value();
  f.replica->moveLocally(document, folder, "notes.md");
  f.queue->moved(document, folder.inode, "notes.md", true, false, true, item.version);
  f.names[retyped] = document;
  f.names.erase(WriteBackFixture::notes);
  const auto deletion = f.service.gate("PATCH", "contents/trash");
  f.queue->pump();
  ASSERT_TRUE(deletion->waitUntilHeld(1));

  {
    std::lock_guard lock(f.recorded->mutex);
    const host::Inode saved = f.names.at(retyped);
    ASSERT_NE(saved, document);
    EXPECT_EQ(told, (std::vector<host::Inode>{document, saved}));
  }
  deletion->open();
  ASSERT_TRUE(f.waitUntilSettled());
}

}  // namespace
}  // namespace orvane::test
