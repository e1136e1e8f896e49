/*
 * Tests the extension's modifyItem and deleteItem paths against a fake service and the local
 * mirror. ModifyFixture seeds matching state on both sides, Change describes what the system hands
 * in, and modify turns it into item properties, the changed fields and an optional contents file
 * before calling the host. After each reply the tests count or order the service's recorded
 * requests with sent and position, read back the mirror row, and use expectEndsAt to wait for the
 * progress to finish at 1 unit for metadata-only work or 100 when contents are involved. Covered
 * are trash, restore, move and rename, uploads alone and combined with them, version conflicts,
 * the size limit and running without a database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "kit/writeback/ContentHasher.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/log/Log.h"
#include "tests/fileprovider/ExtensionExpectations.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;
namespace field = fp::itemField;
using Identity = std::optional<fp::ErrorIdentity>;

// Compared with fp::errorIdentity of a reply; the workspace rename and delete cases expect it.
const fp::ErrorIdentity featureUnsupported{fp::cocoaErrorDomain, 3328};
const std::string trash(fp::trashContainer);
const std::string root(fp::rootContainer);

// A task ends its progress after it replied; this waits for that end. The bound only stops a
// hung test, the check does not depend on it.
void expectEndsAt(const fp::ProgressPtr& progress, std::int64_t total) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!progress->isFinished() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  // After the wait both counts must equal total, so a progress that finishes with fewer completed
  // units, or never finishes, fails here.
  EXPECT_EQ(progress->totalUnitCount(), total);
  EXPECT_EQ(progress->completedUnitCount(), total);
}

// What the system hands in: the item as it now wants it, and what changed.
struct Change {
  // The defaults describe f1 staying as Report.pdf in d1 with no new contents; each case overrides
  // only what it changes.
  Change(fp::ItemFields fields, std::string parent = "d1", std::string name = "Report.pdf",
         std::optional<std::string> contents = {}, std::string id = "f1")
      : fields(fields), parent(std::move(parent)), name(std::move(name)), contents(std::move(contents)),
        id(std::move(id)) {}

  fp::ItemFields fields;
  std::string parent;
  std::string name;
  std::optional<std::string> contents;  // the new contents, handed in as a file
  // Defaults to f1 but can target other rows, such as d1, c1, w1 or an unknown identifier.
  std::string id;
};

// Workspace w1 with folders d1 and d2; file f1 (Report.pdf) in d1, whose active version v1 holds
// "old" and is the mirror's base; a canvas c1 in d1. Alike on the service and in the mirror.
struct ModifyFixture : ExtensionFixture {
  // db is set by its default member initializer before this body runs, so the upsert below can use
  // it. Tests call start only after any further setup such as trashReport or raceReport.
  ModifyFixture() {
    service.addWorkspace("q1", "w1", "Design");
    service.addFolder("q1", "w1", std::nullopt, "d1", "Drafts");
    service.addFolder("q1", "w1", std::nullopt, "d2", "Final");
    service.addFile("q1", "w1", "d1", "f1", "Report", {.extension = "pdf", .size = 3, .activeVersionId = "v1"});
    service.setVersionBytes("f1", "v1", "old");
    service.addFile("q1", "w1", "d1", "c1", "Board", {.fileType = "canvas"});
    SyncItem canvas = row("c1", "d1", "file", "Board");
    canvas.fileType = "canvas";
    db->upsert({row("w1", std::nullopt, "workspace", "Design"), row("d1", "w1", "folder", "Drafts"),
                row("d2", "w1", "folder", "Final"), report(), canvas});
  }

  SyncItem report() const {
    SyncItem f = row("f1", "d1", "file", "Report");
    f.extension = "pdf";
    f.finderName = "Report.pdf";
    f.size = 3;
    // With both version ids at v1 and the base digest taken from "old", the mirror's copy is the
    // service's current version, so an upload based on v1 meets no conflict.
    f.activeVersionId = f.baseVersionId = "v1";
    f.baseContentSha256 = digestOf("old");
    return f;
  }
  void trashReport() {
    // The file is trashed on both sides: on the service and through a mirror row with trashedAt
    // set.
    service.trash("f1");
    SyncItem f = report();
    f.trashedAt = "2026-03-01T09:00:00Z";
    db->upsert({f});
  }
  // Another device's version became active on the service and the ingest brought it.
  void raceReport() {
    // Both sides now name v-remote active while the mirror's base stays v1, so new contents based
    // on v1 meet a conflict.
    service.setActiveVersion("f1", "v-remote");
    db->setActiveVersion("f1", "v-remote");
  }

  std::filesystem::path file(const std::string& name, const std::string& content) const {
    const auto path = home.path() / name;
    // The file is truncated on every call, and paths are reused ("digest", "new-contents"), so a
    // later call overwrites earlier contents at the same path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  // Goes through a file because ContentHasher::sha256 takes a path.
  std::string digestOf(const std::string& content) const { return ContentHasher::sha256(file("digest", content)); }

  fp::ItemProperties properties(const Change& c) const {
    fp::ItemProperties p;
    p.itemIdentifier = c.id;
    p.parentItemIdentifier = c.parent;
    p.filename = c.name;
    return p;
  }
  // Without contents no file is handed in, which the case for a file without a contents file
  // relies on.
  std::optional<std::filesystem::path> contentsFile(const Change& c) const {
    if (!c.contents) return std::nullopt;
    return file("new-contents", *c.contents);
  }
  fp::host::ChangeReply modify(const Change& c) {
    // Every change claims v1 as its content version with an empty metadata version, matching the
    // fixture's base.
    return host.modifyItem(domain, properties(c), {fp::bytesOf("v1"), {}}, c.fields, contentsFile(c));
  }

  std::size_t sent(const char* method, const std::string& path) const {
    return service.requests(method, path).size();
  }
  // Where the first such request came among all of them; -1 when none came.
  long position(const char* method, const std::string& path) const {
    const auto all = service.requests();
    // Scans the recorded requests in the order they were sent and matches method and path exactly.
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].method == method && all[i].path == path) return static_cast<long>(i);
    }
    return -1;
  }
  // Counts only requests for an upload URL of f1, so each upload attempt that got that far counts
  // once.
  std::size_t uploads() const { return sent("POST", "files/f1/versions/generate-upload-url"); }

  std::shared_ptr<SyncDatabase> db = openDatabase();
};

TEST(ModifyItem, NamesAndPlaces) {
  struct Case {
    const char* name;
    bool trashed;
    Change change;
    Identity error;
    std::size_t trashes, restores, moves, renames;
    std::string parent, filename;  // of the reply
  };
  const auto parentOnly = field::parentItemIdentifier;
  // A trashed file moved to d1 only restores, since d1 is its stored parent; moved to d2 it
  // restores and then moves. The root has no row, so moving there is noSuchItem. Changes flagging
  // neither parent nor filename send nothing, and the reply keeps the stored d1 and Report.pdf,
  // ignoring the Change's d2 and Other.pdf.
  const Case cases[] = {
      {"trash", false, {parentOnly, trash}, {}, 1, 0, 0, 0, trash, "Report.pdf"},
      {"restore only", true, {parentOnly, "d1"}, {}, 0, 1, 0, 0, "d1", "Report.pdf"},
      {"restore then move", true, {parentOnly, "d2"}, {}, 0, 1, 1, 0, "d2", "Report.pdf"},
      {"move", false, {parentOnly, "d2"}, {}, 0, 0, 1, 0, "d2", "Report.pdf"},
      {"root has no row", false, {parentOnly, root}, noSuchItem, 0, 0, 0, 0, "", ""},
      {"rename", false, {field::filename, "d1", "Summary.pdf"}, {}, 0, 0, 0, 1, "d1", "Summary.pdf"},
      {"move and rename", false, {parentOnly | field::filename, "d2", "Summary.pdf"}, {}, 0, 0, 1, 1, "d2",
       "Summary.pdf"},
      {"other flags only", false, {field::tagData | field::lastUsedDate, "d2", "Other.pdf"}, {}, 0, 0, 0, 0, "d1",
       "Report.pdf"},
      {"unknown item", false, {field::filename, "d1", "X", {}, "nope"}, noSuchItem, 0, 0, 0, 0, "", ""},
      {"workspace", false, {field::filename, root, "Studio", {}, "w1"}, featureUnsupported, 0, 0, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModifyFixture f;
    if (c.trashed) f.trashReport();
    f.start();
    // Requests sent during start are cleared so the counts cover only the modify.
    f.service.clearRequests();

    const auto reply = f.modify(c.change);
    EXPECT_EQ(fp::errorIdentity(reply.error), c.error);
    EXPECT_TRUE(reply.stillPending.empty());
    EXPECT_FALSE(reply.shouldFetchContent);
    EXPECT_EQ(f.sent("PATCH", "contents/trash"), c.trashes);
    EXPECT_EQ(f.sent("PATCH", "contents/restore"), c.restores);
    EXPECT_EQ(f.sent("PATCH", "contents/move"), c.moves);
    // A rename goes to PATCH files or PATCH folders, so both are summed.
    EXPECT_EQ(f.sent("PATCH", "files") + f.sent("PATCH", "folders"), c.renames);
    if (c.error) {
      EXPECT_EQ(reply.item, nullptr);
    } else {
      ASSERT_TRUE(reply.item);
      EXPECT_EQ(reply.item->parentItemIdentifier(), c.parent);
      EXPECT_EQ(reply.item->filename(), c.filename);
      // The mirror's finderName must match the name the reply reports.
      EXPECT_EQ(f.db->item("f1")->finderName, c.filename);
    }
    // Changes without contents end their progress at a single unit.
    expectEndsAt(reply.progress, 1);
    f.host.verify();
  }
}

TEST(ModifyItem, NewContentsWithANewName) {
  ModifyFixture f;
  f.start();
  const auto reply = f.modify({field::contents | field::filename, "d1", "Summary.pdf", "new contents"});
  ASSERT_EQ(reply.error, nullptr) << fp::errorDescription(reply.error);
  ASSERT_TRUE(reply.item);
  EXPECT_FALSE(reply.shouldFetchContent);
  EXPECT_EQ(reply.item->filename(), "Summary.pdf");

  // The typed name goes with the version; the rename follows it.
  const auto versions = f.service.requests("POST", "files/f1/versions");
  ASSERT_EQ(versions.size(), 1u);
  // The version request body carries the new name.
  EXPECT_NE(versions[0].body.find(R"("name":"Summary.pdf")"), std::string::npos);
  EXPECT_LT(f.position("POST", "files/f1/versions"), f.position("PATCH", "files"));

  // The reply's content version is the id of the version the upload created, so it differs from v1
  // and keys versionContent on the service.
  const std::string version = text(reply.item->itemVersion().contentVersion);
  EXPECT_NE(version, "v1");
  EXPECT_EQ(f.service.versionContent("f1", version)->bytes, "new contents");
  const auto stored = f.db->item("f1");
  EXPECT_EQ(stored->finderName, "Summary.pdf");
  // The mirror's base digest moves to the uploaded bytes, so a later change is compared against
  // them.
  EXPECT_EQ(stored->baseContentSha256, f.digestOf("new contents"));
  expectEndsAt(reply.progress, 100);
  // A successful upload leaves no resume row.
  EXPECT_FALSE(f.db->opResume("f1").has_value());
  EXPECT_TRUE(f.host.signals().empty());
}

TEST(ModifyItem, AConflictAsksForTheContentsAgainAndSignalsTheWorkingSetAfterTheReply) {
  ModifyFixture f;
  f.raceReport();
  f.start();
  // Held once the bytes are up: the reply cannot have come yet.
  auto versionRecord = f.service.gate("POST", "files/f1/versions");

  struct AtReply {
    std::exception_ptr error;
    bool fetchAgain;
    std::string contentVersion;
    std::size_t signals;
    bool resumeRow;
    bool progressFinished;
  };
  // replied is shared so the completion handler owns it. The handler reads the progress through
  // progressOf, which blocks until returned is set just after modifyItem returns, so the handler
  // cannot see the progress before it exists.
  auto replied = std::make_shared<std::promise<AtReply>>();
  std::promise<fp::ProgressPtr> returned;
  std::shared_future<fp::ProgressPtr> progressOf = returned.get_future().share();
  const Change change{field::contents, "d1", "Report.pdf", "mine"};
  auto progress = f.host.extension("q1")->modifyItem(
      std::make_shared<fp::ItemSnapshot>(f.properties(change)), {fp::bytesOf("v1"), {}}, change.fields,
      f.contentsFile(change), {},
      [&f, replied, progressOf](fp::ItemPtr item, fp::ItemFields, bool fetchAgain, std::exception_ptr error) {
        // The snapshot is taken inside the reply handler, so it records the signal count, the
        // resume row and the progress state at the moment of the reply.
        replied->set_value({error, fetchAgain, item ? text(item->itemVersion().contentVersion) : "",
                            f.host.signals().size(), f.db->opResume("f1").has_value(),
                            progressOf.get()->isFinished()});
      });
  returned.set_value(progress);

  // Blocks until the version record request is held at the gate, after the bytes went up.
  EXPECT_TRUE(versionRecord->waitUntilHeld(1));
  EXPECT_EQ(progress->completedUnitCount(), 90);  // the bytes' share of the entry's progress
  // Releasing the gate lets the version record through, and the reply can follow.
  versionRecord->open();
  auto answer = replied->get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const AtReply atReply = answer.get();
  EXPECT_EQ(atReply.error, nullptr) << fp::errorDescription(atReply.error);
  // At the reply the conflict is visible: the system is asked to fetch the contents again for
  // v-remote, while the working-set signal, the removal of the resume row and the end of the
  // progress all come later.
  EXPECT_TRUE(atReply.fetchAgain);
  EXPECT_EQ(atReply.contentVersion, "v-remote");
  EXPECT_EQ(atReply.signals, 0u);
  EXPECT_TRUE(atReply.resumeRow);
  EXPECT_FALSE(atReply.progressFinished);

  // The working-set enumerator is signalled only after the reply.
  const auto signals = f.host.waitForSignals(1);
  EXPECT_EQ(signals.at(0).kind, fp::host::Signal::Kind::enumerator);
  EXPECT_EQ(signals.at(0).container, std::string(fp::workingSet));
  expectEndsAt(progress, 100);
  EXPECT_FALSE(f.db->opResume("f1").has_value());
  // The conflict stays recorded as unresolved on the mirror row.
  EXPECT_TRUE(f.db->unresolvedConflict("f1").has_value());
  f.host.verify();
}

TEST(ModifyItem, AfterAConflictWithoutAManagerNothingIsSignalledAndAFailedSignalIsOnlyLogged) {
  for (const bool managerAvailable : {false, true}) {
    SCOPED_TRACE(managerAvailable);
    ModifyFixture f;
    f.raceReport();
    f.start();
    // Without a manager nothing is signalled, so the scripted signal error never shows in the log;
    // with one, the failed signal is logged and the reply stays a success that asks to fetch
    // again.
    f.host.setManagerAvailable("q1", managerAvailable);
    f.host.setSignalError(std::make_exception_ptr(fp::FileProviderError::cannotSynchronize()));
    log::ScopedCapture capture;

    const auto reply = f.modify({field::contents, "d1", "Report.pdf", "mine"});
    EXPECT_EQ(reply.error, nullptr);
    EXPECT_TRUE(reply.shouldFetchContent);
    expectEndsAt(reply.progress, 100);
    EXPECT_EQ(f.host.signals().size(), managerAvailable ? 1u : 0u);
    EXPECT_EQ(loggedStarting(capture.sink(), "orvane fileprovider: signalEnumerator failed for f1 after conflict: "),
              managerAvailable);
    EXPECT_FALSE(f.db->opResume("f1").has_value());
  }
}

TEST(ModifyItem, IdenticalContentsSendNothingAndStillDropTheResumeRow) {
  ModifyFixture f;
  // A resume row already exists, but the new contents equal the base digest of "old", so nothing
  // reaches the service, the reply keeps v1 and the row is removed anyway.
  f.db->recordOpResume(OpResume{"f1", "q1", "new_version", "v-kept", "objects/kept", std::nullopt, f.digestOf("old"),
                                "2026-03-01T09:00:00Z"});
  f.start();
  f.service.clearRequests();
  const auto reply = f.modify({field::contents, "d1", "Report.pdf", "old"});
  ASSERT_EQ(reply.error, nullptr);
  EXPECT_FALSE(reply.shouldFetchContent);
  EXPECT_EQ(text(reply.item->itemVersion().contentVersion), "v1");
  EXPECT_TRUE(f.service.requests().empty());
  expectEndsAt(reply.progress, 100);
  EXPECT_FALSE(f.db->opResume("f1").has_value());
  EXPECT_TRUE(f.host.signals().empty());
}

TEST(ModifyItem, ARenameFailingAfterTheUploadKeepsTheVersionAndTheResumeRow) {
  // The raced run shows that a failing rename outweighs the conflict: no fetch again and no
  // signal.
  for (const bool raced : {false, true}) {
    SCOPED_TRACE(raced);
    ModifyFixture f;
    if (raced) f.raceReport();
    f.start();
    // The rename after the upload fails with 503, which the reply reports as serverUnreachable.
    f.service.scriptError("PATCH", "files", 503);

    const auto reply = f.modify({field::contents | field::filename, "d1", "Summary.pdf", "mine"});
    EXPECT_EQ(fp::errorIdentity(reply.error), serverUnreachable);
    EXPECT_EQ(reply.item, nullptr);
    EXPECT_FALSE(reply.shouldFetchContent);
    expectEndsAt(reply.progress, 100);
    // The resume row keeps the uploaded version's backendId, whose bytes on the service are
    // "mine", and the mirror keeps the old name.
    const auto kept = f.db->opResume("f1");
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(kept->backendId.has_value());
    EXPECT_EQ(f.service.versionContent("f1", *kept->backendId)->bytes, "mine");
    EXPECT_EQ(f.db->item("f1")->finderName, "Report.pdf");
    EXPECT_TRUE(f.host.signals().empty());
  }
}

TEST(ModifyItem, TheSizeLimitAtItsEdgeAfterTheMove) {
  struct Case {
    const char* name;
    std::int64_t limit;
    std::uintmax_t size;
    Identity error;
  };
  const Case cases[] = {
      {"exactly the limit", 10, 10, {}},
      {"a byte more", 10, 11, cannotSynchronize},
      {"a byte over the real limit", WriteBackService::versionSizeLimit, 5'368'709'121, cannotSynchronize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModifyFixture f;
    // The checks below read f.service and f.db, so this second host, built with an overridden
    // versionSizeLimit, must reach the same service and mirror.
    auto services = loopbackServices(f.service, f.secure, f.monitors);
    services.versionSizeLimit = c.limit;
    fp::host::TestHost limited{f.home.path() / "limited",
                               extension::extensionFactory(std::make_shared<extension::ExtensionProcess>(services))};
    limited.addDomain({"q1", "Acme"});

    const Change change{field::contents | field::parentItemIdentifier, "d2", "Report.pdf", ""};
    const auto contents = f.file("big", "");
    std::filesystem::resize_file(contents, c.size);  // sparse: no disk is written
    const auto reply = limited.modifyItem("q1", f.properties(change), {fp::bytesOf("v1"), {}}, change.fields, contents);
    EXPECT_EQ(fp::errorIdentity(reply.error), c.error);
    // With a limit of 10, exactly 10 bytes uploads once; 11 bytes fails with cannotSynchronize
    // before any upload URL is requested.
    EXPECT_EQ(f.uploads(), c.error ? 0u : 1u);
    EXPECT_EQ(f.db->item("f1")->parentId, "d2");  // the move came first and stays
    expectEndsAt(reply.progress, 100);
  }
}

// A move into the trash waits for the upload, which would otherwise take the file out again.
TEST(ModifyItem, NewContentsWithAMove) {
  struct Case {
    const char* name;
    bool trashed;
    std::string parent;
    Identity error;
  };
  // A file moved into the trash uploads before it is trashed; a file already trashed is restored
  // for the upload and trashed again. Moving to the root fails before any upload.
  const Case cases[] = {
      {"into the trash", false, trash, {}},
      {"into the trash, there already", true, trash, {}},
      {"to another folder", false, "d2", {}},
      {"to the root", false, root, noSuchItem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModifyFixture f;
    if (c.trashed) f.trashReport();
    f.start();
    f.service.clearRequests();

    const auto reply = f.modify({field::contents | field::parentItemIdentifier, c.parent, "Report.pdf", "edited"});
    EXPECT_EQ(fp::errorIdentity(reply.error), c.error);
    expectEndsAt(reply.progress, 100);
    if (c.error) {
      EXPECT_EQ(f.uploads(), 0u);
      continue;
    }
    ASSERT_TRUE(reply.item);
    EXPECT_EQ(reply.item->parentItemIdentifier(), c.parent);
    const auto stored = f.db->item("f1");
    // The mirror row is marked trashed exactly when the target was the trash, and its active
    // version holds the edited bytes.
    EXPECT_EQ(stored->trashedAt.has_value(), c.parent == trash);
    EXPECT_EQ(f.service.versionContent("f1", stored->activeVersionId.value_or(""))->bytes, "edited");
    EXPECT_EQ(f.uploads(), 1u);
    if (c.parent == trash) {
      EXPECT_LT(f.position("POST", "files/f1/versions"), f.position("PATCH", "contents/trash"));
      // Only a file that was in the trash already leaves it for the upload.
      EXPECT_EQ(f.sent("PATCH", "contents/restore"), c.trashed ? 1u : 0u);
      // The already-trashed case also leaves one conflict for q1 not yet notified.
      EXPECT_EQ(f.db->unnotifiedConflicts("q1").size(), c.trashed ? 1u : 0u);
    } else {
      // Outside the trash the move goes first, before the upload URL is requested.
      EXPECT_LT(f.position("PATCH", "contents/move"), f.position("POST", "files/f1/versions/generate-upload-url"));
    }
  }
}

// Nothing to upload: the rename and the move still reach the service.
TEST(ModifyItem, ContentsThatCannotBeUploadedStillRenameAndMove) {
  struct Case {
    const char* name;
    std::string id, newName;
    bool withContents;
  };
  // The folder and the canvas are handed contents that are never uploaded, and f1 has no contents
  // file at all; each still gets exactly one move and one rename.
  const Case cases[] = {
      {"a folder", "d1", "Drafts 2", true},
      {"a canvas document", "c1", "Board 2", true},
      {"a file without a contents file", "f1", "Summary.pdf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModifyFixture f;
    f.start();
    f.service.clearRequests();
    Change change{field::contents | field::filename | field::parentItemIdentifier, "d2", c.newName};
    change.id = c.id;
    if (c.withContents) change.contents = "bytes";

    const auto reply = f.modify(change);
    ASSERT_EQ(reply.error, nullptr) << fp::errorDescription(reply.error);
    ASSERT_TRUE(reply.item);
    EXPECT_FALSE(reply.shouldFetchContent);
    EXPECT_EQ(reply.item->parentItemIdentifier(), "d2");
    EXPECT_EQ(reply.item->filename(), c.newName);
    EXPECT_EQ(f.sent("PATCH", "contents/move"), 1u);
    EXPECT_EQ(f.sent("PATCH", "files") + f.sent("PATCH", "folders"), 1u);
    EXPECT_EQ(f.uploads(), 0u);
    EXPECT_EQ(f.db->item(c.id)->parentId, "d2");
    expectEndsAt(reply.progress, 100);
  }
}

TEST(DeleteItem, MissingLiveTrashedAndWorkspace) {
  struct Case {
    const char* name;
    std::string id;
    bool trashed;
    Identity error;
    std::size_t trashes;
  };
  // A missing row succeeds with no request. A live file gets one trash request. A file already in
  // the service's trash sends nothing but is marked locally purged. A workspace cannot be deleted.
  const Case cases[] = {
      {"no row", "nope", false, {}, 0},
      {"live", "f1", false, {}, 1},
      {"in the service's trash", "f1", true, {}, 0},
      {"workspace", "w1", false, featureUnsupported, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModifyFixture f;
    if (c.trashed) f.trashReport();
    f.start();
    f.service.clearRequests();

    const auto reply = f.host.deleteItem("q1", c.id);
    EXPECT_EQ(fp::errorIdentity(reply.error), c.error);
    EXPECT_EQ(f.sent("PATCH", "contents/trash"), c.trashes);
    // The total request count equals the trash count, so no other request is sent.
    EXPECT_EQ(f.service.requests().size(), c.trashes);
    if (c.id == "f1") {
      const auto stored = f.db->item("f1");
      EXPECT_TRUE(stored->trashedAt.has_value());
      EXPECT_EQ(stored->locallyPurged, c.trashed);
    }
    // Deletion ends its progress at a single unit in every case, errors included.
    expectEndsAt(reply.progress, 1);
  }
}

TEST(ModifyItem, WithoutADatabaseModifyAndDeleteCannotSynchronize) {
  ExtensionFixture f;
  std::filesystem::create_directories(SyncDatabase::appGroupURL());  // not a database
  f.start();
  fp::ItemProperties item;
  item.itemIdentifier = "f1";
  item.parentItemIdentifier = "d1";
  item.filename = "Report.pdf";
  for (const auto fields : {field::contents, field::filename}) {
    const auto reply = f.host.modifyItem("q1", item, {}, fields, std::nullopt);
    EXPECT_EQ(fp::errorIdentity(reply.error), cannotSynchronize);
    // Even the failure completes its progress at 1 of 1.
    EXPECT_EQ(reply.progress->completedUnitCount(), 1);
    EXPECT_EQ(reply.progress->totalUnitCount(), 1);
  }
  const auto deleted = f.host.deleteItem("q1", "f1");
  EXPECT_EQ(fp::errorIdentity(deleted.error), cannotSynchronize);
  EXPECT_TRUE(deleted.progress->isFinished());
}

}  // namespace
}  // namespace orvane::test
