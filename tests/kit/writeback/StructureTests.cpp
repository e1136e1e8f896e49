/*
 * Tests WriteBackService's structural changes against the fake service and the mirror database:
 * folder creation, rename, move, trash, restore and local purge. Structure puts two folders and a
 * pdf file on both sides, then clears the recorded requests so each test counts only its own
 * traffic. Folder creation keeps an op-resume row keyed by the caller's template id. The creation
 * cases show when a retry POSTs again, when it adopts a folder found in the parent's listing, and
 * when it returns the stored result with no request at all. Other tests check request bodies and
 * stored items, and that refused changes leave the mirror untouched.
 */
#include "kit/writeback/WriteBackService.h"

#include <gtest/gtest.h>

#include <functional>

#include "WriteBackFixture.h"

namespace orvane {
namespace {

// A folder "f1" and a file "fi1" ("Report", extension pdf) in workspace "w1", on the service and in
// the mirror.
struct Structure : test::WriteBackFixture {
  // Each item goes to both the service and the mirror so the two agree before a test starts;
  // clearRequests then drops this setup traffic from the counts.
  Structure() {
    service.addFolder("q1", "w1", std::nullopt, "f1", "Docs");
    service.addFolder("q1", "w1", std::nullopt, "f2", "Archive");
    testing::FileOptions pdf;
    pdf.extension = "pdf";
    service.addFile("q1", "w1", std::nullopt, "fi1", "Report", pdf);
    db->upsert({folder("f1", "Docs"), folder("f2", "Archive"), file()});
    service.clearRequests();
  }

  // A folder directly under workspace w1 in domain q1, with name and finderName equal and both
  // times set to "t".
  static SyncItem folder(const std::string& id, const std::string& name) {
    SyncItem f;
    f.id = id;
    f.domainId = "q1";
    f.parentId = "w1";
    f.entity = "folder";
    f.name = f.finderName = name;
    f.remoteUpdatedAt = f.createdAt = "t";
    return f;
  }
  // Built from folder() so it shares parent and domain; its finderName carries the extension while
  // name does not.
  static SyncItem file() {
    SyncItem f = folder("fi1", "Report");
    f.entity = "file";
    f.fileType = "regular";
    f.extension = "pdf";
    f.finderName = "Report.pdf";
    return f;
  }
  // The cutoff is a fixed early time, so any local write-back record for id counts.
  bool noted(const std::string& id) const { return db->wasRecentlyWrittenBackLocally(id, "q1", "2000-01-01T00:00:00Z"); }
  // Expects exactly one matching request; with none it returns an empty body so the test goes on
  // to report further mismatches.
  std::string onlyBody(std::string_view method, std::string_view path) const {
    const auto sent = service.requests(method, path);
    EXPECT_EQ(sent.size(), 1u) << method << " " << path;
    return sent.empty() ? "" : sent[0].body;
  }
};

TEST(CreateFolder, NamesItsParentByKindAndLeavesAStampedResumeRow) {
  struct Case {
    bool underWorkspace;
    std::string body;
  };
  // The parent's kind picks the body key: workspaceId for a workspace, folderId for a folder.
  for (const Case& c : {Case{true, R"({"name":"New","workspaceId":"w1"})"},
                        Case{false, R"({"name":"New","folderId":"f1"})"}}) {
    // A fresh fixture per case keeps requests, mirror rows and resume rows from carrying over.
    Structure f;
    const SyncItem parent = c.underWorkspace ? f.workspace() : Structure::folder("f1", "Docs");
    const SyncItem made = f.writeBack.createFolder("tpl-f", "New", parent, "q1");

    EXPECT_EQ(f.onlyBody("POST", "folders"), c.body);
    // The domain id travels in the x-quivel-id header.
    EXPECT_EQ(f.service.requests().front().header("x-quivel-id"), "q1");
    EXPECT_EQ(made.entity, "folder");
    EXPECT_EQ(made.parentId, parent.id);
    EXPECT_EQ(f.db->item(made.id), made);
    EXPECT_TRUE(f.noted(made.id));
    // The row under the template id records kind and new id, and leaves the upload fields empty.
    const auto row = f.db->opResume("tpl-f");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->kind, "create_folder");
    EXPECT_EQ(row->backendId, made.id);
    EXPECT_FALSE(row->uploadKey || row->uploadId || row->partsJson);
  }
}

TEST(CreateFolder, AFailedOrUnansweredCreationKeepsARowWithoutAFolderId) {
  Structure f;
  // The 409 reaches the caller with its payload code; the row stays, with no backend id since
  // nothing was made.
  f.service.scriptError("POST", "folders", 409, "NAME_TAKEN");
  try {
    f.writeBack.createFolder("tpl-f", "New", f.workspace(), "q1");
    ADD_FAILURE() << "the refusal was swallowed";
  } catch (const OrvaneAPIRequestError& e) {
    ASSERT_TRUE(e.payload.has_value());
    EXPECT_EQ(e.payload->code, "NAME_TAKEN");
  }
  ASSERT_TRUE(f.db->opResume("tpl-f").has_value());
  EXPECT_FALSE(f.db->opResume("tpl-f")->backendId.has_value());

  // The service made the folder but the answer never came: nothing can name it yet.
  f.service.dropAnswerAfterCommit("POST", "folders");
  EXPECT_THROW(f.writeBack.createFolder("tpl-f", "New", f.workspace(), "q1"), http::URLError);
  EXPECT_EQ(f.db->opResume("tpl-f")->kind, "create_folder");
  EXPECT_FALSE(f.db->opResume("tpl-f")->backendId.has_value());
}

// The service made the folder but its answer was lost: the next attempt finds it in the parent's
// listing and takes it, so no second folder of that name appears there, while a namesake the
// mirror knew before the first request is never taken for it.
TEST(CreateFolder, AnAnswerLostAfterTheServiceMadeTheFolderIsFoundInsteadOfMadeAgain) {
  struct Case {
    const char* name;
    bool underFolder;
    bool namesakeBefore;  // a folder "New" in the parent, known to the mirror, before the creation
    std::optional<std::size_t> pageLimit = std::nullopt;  // the service's folders a listing page
  };
  // Cases vary the parent kind and whether an older mirrored "New" exists. They also set a listing
  // page size, so the lost folder may sit on a later page.
  for (const Case& c : {Case{"under a workspace", false, false}, Case{"under a folder", true, false},
                        Case{"beside an older namesake", false, true},
                        Case{"beside an older namesake in a folder", true, true},
                        Case{"on the last of several listing pages", false, false, 1},
                        Case{"beside an older namesake, pages on", true, true, 2}}) {
    SCOPED_TRACE(c.name);
    Structure f;
    const SyncItem parent = c.underFolder ? Structure::folder("f1", "Docs") : f.workspace();
    const std::optional<std::string> parentFolder = c.underFolder ? std::optional<std::string>("f1") : std::nullopt;
    if (c.namesakeBefore) {
      f.service.addFolder("q1", "w1", parentFolder, "older", "New");
      SyncItem older = Structure::folder("older", "New");
      older.parentId = parent.id;
      f.db->upsert({older});
    }
    // The first POST commits on the service, but its answer is dropped.
    f.service.dropAnswerAfterCommit("POST", "folders");
    EXPECT_THROW(f.writeBack.createFolder("tpl-f", "New", parent, "q1"), http::URLError);

    // The page limit makes the retry walk several listing pages; it is lifted before the check
    // below lists everything.
    f.service.setFoldersPageLimit("q1", c.pageLimit);
    const SyncItem made = f.writeBack.createFolder("tpl-f", "New", parent, "q1");
    f.service.setFoldersPageLimit("q1", std::nullopt);
    // Requests were not cleared, so this one POST is the first attempt's; the retry sent none.
    EXPECT_EQ(f.service.requests("POST", "folders").size(), 1u);  // no second creation
    // The older namesake predates the first request and must not be adopted.
    EXPECT_NE(made.id, "older");
    EXPECT_EQ(made.name, "New");
    EXPECT_EQ(made.parentId, parent.id);
    EXPECT_EQ(f.db->item(made.id), made);
    EXPECT_EQ(f.db->opResume("tpl-f")->backendId, made.id);
    EXPECT_FALSE(f.db->opResume("tpl-f")->partsJson.has_value());
    EXPECT_TRUE(f.noted(made.id));

    // Listing the same parent on the service must show one "New", or two with the older namesake,
    // so no duplicate was made.
    std::vector<std::string> namedNew;
    const auto listed = f.client.getList<std::vector<FolderDTO>>(
        "folders", "q1", {{"workspaceId", "w1"}, {"propagate", "true"}, {"trashed", "false"}});
    for (const FolderDTO& folder : *listed.data) {
      if (folder.name == "New" && folder.parentId == parentFolder) namedNew.push_back(folder.id);
    }
    EXPECT_EQ(namedNew.size(), c.namesakeBefore ? 2u : 1u);
  }
}

// An attempt that made nothing (the service could not be reached) is sent again: only a folder
// made since the first request is taken, never one the mirror already knew.
TEST(CreateFolder, AnAttemptThatMadeNothingIsSentAgainBesideAKnownNamesake) {
  Structure f;
  // With the service unreachable nothing is made; clearing requests afterwards leaves only the
  // retry's to count.
  f.service.setUnavailable(true);
  EXPECT_ANY_THROW(f.writeBack.createFolder("tpl-f", "Docs", f.workspace(), "q1"));
  f.service.setUnavailable(false);
  f.service.clearRequests();

  // "Docs" matches f1, which the mirror already knew, so the retry POSTs a new folder instead of
  // adopting f1.
  const SyncItem made = f.writeBack.createFolder("tpl-f", "Docs", f.workspace(), "q1");
  EXPECT_NE(made.id, "f1");
  EXPECT_EQ(f.service.requests("POST", "folders").size(), 1u);
  EXPECT_EQ(f.db->opResume("tpl-f")->backendId, made.id);
}

TEST(CreateFolder, ARowHoldingAFolderIdIsResumedWithoutAnyRequest) {
  Structure f;
  // This successful creation leaves a row holding the folder's id; every call after it must be
  // served from that row and the mirror.
  const SyncItem made = f.writeBack.createFolder("tpl-f", "New", f.workspace(), "q1");
  f.service.clearRequests();

  // Already mirrored, even trashed: that row, as stored.
  SyncItem trashed = made;
  trashed.trashedAt = "2026-01-01T00:00:00Z";
  // The stored mirror row, trashed or not, is returned as is.
  f.db->upsert({trashed});
  EXPECT_EQ(f.writeBack.createFolder("tpl-f", "New", f.workspace(), "q1"), trashed);

  // Not mirrored yet: rebuilt from what the caller knows, and stored.
  const SyncItem docs = Structure::folder("f1", "Docs");
  // A row naming an id the mirror lacks, with its three upload fields empty.
  f.db->recordOpResume(OpResume{"tpl-g", "q1", "create_folder", "folder-elsewhere", {}, {}, {}, "t"});
  // The folder is rebuilt from the name and parent passed in, with creation time equal to update
  // time, and stored.
  const SyncItem rebuilt = f.writeBack.createFolder("tpl-g", "Typed Name", docs, "q1");
  EXPECT_EQ(rebuilt.id, "folder-elsewhere");
  EXPECT_EQ(rebuilt.finderName, "Typed Name");
  EXPECT_EQ(rebuilt.parentId, "f1");
  EXPECT_EQ(rebuilt.createdAt, rebuilt.remoteUpdatedAt);
  EXPECT_EQ(f.db->item("folder-elsewhere"), rebuilt);

  // Deleted on the service since: not brought back.
  f.db->recordOpResume(OpResume{"tpl-h", "q1", "create_folder", "folder-gone", {}, {}, {}, "t"});
  // The tombstone marks the id as deleted on the service: the call fails with itemNotFound, keeps
  // the row and stores nothing.
  f.db->rememberTombstone("q1", "folder-gone");
  try {
    f.writeBack.createFolder("tpl-h", "Gone", f.workspace(), "q1");
    ADD_FAILURE() << "a tombstoned folder came back";
  } catch (const WriteBackError& e) {
    EXPECT_EQ(e.kind, WriteBackError::Kind::itemNotFound);
  }
  EXPECT_EQ(f.db->opResume("tpl-h")->backendId, "folder-gone");
  EXPECT_FALSE(f.db->item("folder-gone").has_value());

  // None of the three resumed calls reached the service.
  EXPECT_TRUE(f.service.requests().empty());
}

TEST(Rename, SendsTheServiceNameAndKeepsTheTypedOne) {
  struct Case {
    SyncItem item;
    std::string typed;
    std::string path;
    std::string body;
    std::string name;
  };
  const Case cases[] = {
      // The stored extension goes (without regard to case); the look-alike turns back into "/", ":" stays.
      {Structure::file(), "Q1: plan.PDF", "files", R"({"fileIds":["fi1"],"name":"Q1: plan"})", "Q1: plan"},
      {Structure::file(), "notes.txt", "files", R"({"fileIds":["fi1"],"name":"notes.txt"})", "notes.txt"},
      {Structure::folder("f1", "Docs"), "A\u2215B", "folders", R"({"folderIds":["f1"],"name":"A/B"})", "A/B"},
  };
  // A rename PATCHes files or folders by kind and sends the service name. The returned and stored
  // item differs only in name and in finderName, which stays as typed.
  for (const Case& c : cases) {
    Structure f;
    const SyncItem renamed = f.writeBack.rename(c.item, c.typed);
    EXPECT_EQ(f.onlyBody("PATCH", c.path), c.body) << c.typed;
    EXPECT_EQ(renamed.name, c.name);
    EXPECT_EQ(renamed.finderName, c.typed);
    SyncItem expected = c.item;
    expected.name = c.name;
    expected.finderName = c.typed;
    EXPECT_EQ(renamed, expected);
    EXPECT_EQ(f.db->item(c.item.id), renamed);
    EXPECT_TRUE(f.noted(c.item.id));
  }
}

TEST(Move, NamesTheNewParentByKindAndStoresIt) {
  Structure f;
  // The item goes in fileIds and the destination in folderId; the new parent is stored.
  const SyncItem intoFolder = f.writeBack.move(Structure::file(), Structure::folder("f2", "Archive"));
  EXPECT_EQ(f.onlyBody("PATCH", "contents/move"), R"({"fileIds":["fi1"],"folderId":"f2"})");
  EXPECT_EQ(intoFolder.parentId, "f2");
  EXPECT_EQ(f.db->item("fi1"), intoFolder);
  EXPECT_TRUE(f.noted("fi1"));

  f.service.clearRequests();
  SyncItem nested = Structure::folder("f1", "Docs");
  nested.parentId = "f2";
  // A folder moved back under the workspace uses folderIds and workspaceId.
  const SyncItem backToWorkspace = f.writeBack.move(nested, f.workspace());
  EXPECT_EQ(f.onlyBody("PATCH", "contents/move"), R"({"folderIds":["f1"],"workspaceId":"w1"})");
  EXPECT_EQ(backToWorkspace.parentId, "w1");
  EXPECT_EQ(f.db->item("f1")->parentId, "w1");
}

TEST(Trash, StampsTheTimeAndRestoreClearsIt) {
  Structure f;
  // The body holds only the selection; the trash time is stamped locally.
  const SyncItem trashed = f.writeBack.trash(Structure::file());
  EXPECT_EQ(f.onlyBody("PATCH", "contents/trash"), R"({"fileIds":["fi1"]})");
  ASSERT_TRUE(trashed.trashedAt.has_value());
  EXPECT_EQ(trashed.trashedAt->size(), 20u);  // ISO 8601 to the second, UTC
  EXPECT_EQ(trashed.trashedAt->back(), 'Z');
  EXPECT_EQ(f.db->item("fi1"), trashed);
  EXPECT_TRUE(f.noted("fi1"));

  // Restore clears trashedAt in the returned and the stored item.
  const SyncItem restored = f.writeBack.restore(trashed);
  EXPECT_EQ(f.onlyBody("PATCH", "contents/restore"), R"({"fileIds":["fi1"]})");
  EXPECT_FALSE(restored.trashedAt.has_value());
  EXPECT_EQ(f.db->item("fi1"), restored);

  f.writeBack.trash(Structure::folder("f1", "Docs"));
  EXPECT_EQ(f.service.requests("PATCH", "contents/trash").back().body, R"({"folderIds":["f1"]})");
}

TEST(Structure, AWorkspaceCannotBeRenamedMovedTrashedOrRestored) {
  Structure f;
  const SyncItem w = f.workspace();
  // Each change on a workspace must fail with unsupported.
  const std::function<void()> attempts[] = {
      [&] { f.writeBack.rename(w, "Elsewhere"); },
      [&] { f.writeBack.move(w, Structure::folder("f1", "Docs")); },
      [&] { f.writeBack.trash(w); },
      [&] { f.writeBack.restore(w); },
  };
  for (const auto& attempt : attempts) {
    try {
      attempt();
      ADD_FAILURE() << "a workspace change went through";
    } catch (const WriteBackError& e) {
      EXPECT_EQ(e.kind, WriteBackError::Kind::unsupported);
    }
  }
  // An empty name is refused first, workspace or not.
  for (const SyncItem& item : {w, Structure::file()}) {
    try {
      f.writeBack.rename(item, "");
      ADD_FAILURE() << "an empty name went through";
    } catch (const WriteBackError& e) {
      EXPECT_EQ(e.kind, WriteBackError::Kind::invalidName);
    }
  }
  // Neither loop reached the service, and the workspace row is unchanged.
  EXPECT_TRUE(f.service.requests().empty());
  EXPECT_EQ(f.db->item("w1"), w);
}

TEST(Structure, TheServicesRefusalReachesTheCallerAndTheMirrorStaysAsItWas) {
  struct Case {
    std::string method;
    std::string path;
    std::function<void(Structure&)> change;
  };
  const Case cases[] = {
      {"PATCH", "files", [](Structure& f) { f.writeBack.rename(Structure::file(), "Other.pdf"); }},
      {"PATCH", "contents/move",
       [](Structure& f) { f.writeBack.move(Structure::file(), Structure::folder("f2", "Archive")); }},
      {"PATCH", "contents/trash", [](Structure& f) { f.writeBack.trash(Structure::file()); }},
  };
  for (const Case& c : cases) {
    Structure f;
    // Each change meets a 409 carrying code CONTENT_CONFLICT.
    f.service.scriptError(c.method, c.path, 409, "CONTENT_CONFLICT");
    try {
      c.change(f);
      ADD_FAILURE() << c.path << ": the refusal was swallowed";
    } catch (const OrvaneAPIRequestError& e) {
      EXPECT_EQ(e.kind, OrvaneAPIRequestError::Kind::api);
      ASSERT_TRUE(e.payload.has_value());
      EXPECT_EQ(e.payload->statusCode, 409);
      EXPECT_EQ(e.payload->code, "CONTENT_CONFLICT");
    }
    // The mirror still holds the file as set up, and no write-back was noted.
    EXPECT_EQ(f.db->item("fi1"), Structure::file()) << c.path;
    EXPECT_FALSE(f.noted("fi1"));
  }
}

TEST(PurgeLocally, HidesTheItemWithoutTellingTheService) {
  Structure f;
  SyncItem trashed = Structure::file();
  trashed.trashedAt = "2026-01-01T00:00:00Z";
  f.db->upsert({trashed});
  // Only the mirror row changes: it is flagged locallyPurged.
  f.writeBack.purgeLocally(trashed);
  EXPECT_TRUE(f.db->item("fi1")->locallyPurged);

  // Unknown to the mirror: nothing to do, and no failure.
  SyncItem stranger = trashed;
  stranger.id = "fi-unknown";
  EXPECT_NO_THROW(f.writeBack.purgeLocally(stranger));
  EXPECT_FALSE(f.db->item("fi-unknown").has_value());

  // The purge sent nothing and was not noted as a write-back.
  EXPECT_TRUE(f.service.requests().empty());
  EXPECT_FALSE(f.noted("fi1"));
}

}  // namespace
}  // namespace orvane
