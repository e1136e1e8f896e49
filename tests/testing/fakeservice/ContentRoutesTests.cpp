/*
 * Drives the read-only content routes (workspaces, folders and files) over HTTP, and checks
 * listing depth, trash filters, paging, totals, revoked access, quivel scoping and error answers.
 * ContentRoutesTest extends ContentFixture with a w1 tree: trashed and untrashed folders and files
 * sit at the root, under top, and under the trashed folder old, plus one file in w2. Replies are
 * decoded with the kit's envelope records. idsOf turns them into ordered id lists, so each case
 * checks order as well as membership.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "ErrorBody.h"

namespace orvane::testing {
namespace {

using Ids = std::vector<std::string>;

// w1: top/ (trashed: old/), loose (trashed: bin); files at each level, trashed and not.
class ContentRoutesTest : public ContentFixture {
 protected:
  // Every record is added before any trash call. Trashing old marks only old itself and not the
  // files in it, which the file cases below rely on.
  ContentRoutesTest() {
    service.addWorkspace("q1", "w1", "Work");
    service.addWorkspace("q1", "w2", "Play");
    service.addFolder("q1", "w1", std::nullopt, "top", "Top");
    service.addFolder("q1", "w1", "top", "old", "Old");
    service.addFolder("q1", "w1", std::nullopt, "bin", "Bin");
    service.addFile("q1", "w1", std::nullopt, "root-file", "Root");
    service.addFile("q1", "w1", std::nullopt, "root-trashed", "Root gone");
    service.addFile("q1", "w1", "top", "top-file", "Top");
    service.addFile("q1", "w1", "old", "old-file", "Old");
    service.addFile("q1", "w1", "old", "old-trashed", "Old gone");
    service.addFile("q1", "w2", std::nullopt, "play-file", "Play");
    service.trash("old");
    service.trash("bin");
    service.trash("root-trashed");
    service.trash("old-trashed");
  }
};

TEST_F(ContentRoutesTest, WorkspacesInCreationOrderWithTheirRecords) {
  const auto envelope = decoded<ListEnvelope<std::vector<WorkspaceDTO>>>(get("workspaces"));
  ASSERT_TRUE(envelope.data);
  // Creation order, not name order: sorted by name, Play would come before Work.
  EXPECT_EQ(idsOf(*envelope.data), (Ids{"w1", "w2"}));
  const WorkspaceDTO& work = envelope.data->front();
  EXPECT_EQ(work.name, "Work");
  EXPECT_EQ(work.quivelId, "q1");
  EXPECT_EQ(work.createdById, "u1");
  EXPECT_EQ(work.createdAt, "2026-03-01T09:00:00.001Z");
}

TEST_F(ContentRoutesTest, FoldersByDepthAndTrash) {
  struct Case {
    const char* query;
    Ids expected;
  };
  // Without propagate only root folders are listed, and propagate=true adds nested ones such as
  // old. The trashed filter looks at each folder's own flag: old is listed under trashed=true
  // because it is trashed itself. Leaving trashed out lists both kinds.
  const Case cases[] = {
      {"workspaceId=w1", {"top", "bin"}},
      {"workspaceId=w1&propagate=false", {"top", "bin"}},
      {"workspaceId=w1&propagate=true", {"top", "old", "bin"}},
      {"workspaceId=w1&propagate=true&trashed=false", {"top"}},
      {"workspaceId=w1&propagate=true&trashed=true", {"old", "bin"}},
      {"workspaceId=w1&trashed=true", {"bin"}},
      {"workspaceId=w2&propagate=true", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(idsOf(folders(c.query).data.value()), c.expected);
  }
  // The front of the trashed list is old, the only nested folder, so its parentId is top; a set
  // trashedAt is what marks it trashed.
  const FolderDTO old = folders("workspaceId=w1&propagate=true&trashed=true").data->front();
  EXPECT_EQ(old.parentId, "top");
  EXPECT_EQ(old.workspaceId, "w1");
  EXPECT_TRUE(old.trashedAt);
}

TEST_F(ContentRoutesTest, FilesByDepthAndTrashWithTheirTotal) {
  struct Case {
    const char* query;
    Ids expected;
  };
  // Files follow only their own trash flag: old-file lies in the trashed folder old, yet it is
  // listed under trashed=false. The metadata total counts the filtered list, so it equals each
  // expected size.
  const Case cases[] = {
      {"workspaceId=w1", {"root-file", "root-trashed"}},
      {"workspaceId=w1&trashed=false", {"root-file"}},
      {"workspaceId=w1&propagate=true", {"root-file", "root-trashed", "top-file", "old-file", "old-trashed"}},
      // A file in a trashed folder is not trashed itself.
      {"workspaceId=w1&propagate=true&trashed=false", {"root-file", "top-file", "old-file"}},
      {"workspaceId=w1&propagate=true&trashed=true", {"root-trashed", "old-trashed"}},
      {"workspaceId=w2&propagate=true", {"play-file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto envelope = files(c.query);
    EXPECT_EQ(idsOf(envelope.data.value()), c.expected);
    ASSERT_TRUE(envelope.metadata && envelope.metadata->total);
    // The decoded total is a double, hence the cast.
    EXPECT_EQ(*envelope.metadata->total, static_cast<double>(c.expected.size()));
  }
}

TEST_F(ContentRoutesTest, FilesPageByOffsetAndAlwaysReportTheFullTotal) {
  service.addWorkspace("q1", "big", "Big");
  Ids all;
  // The five files b1 to b5 go in a fresh workspace, so paging is not mixed with the fixture's
  // records.
  for (int i = 1; i <= 5; ++i) {
    all.push_back("b" + std::to_string(i));
    service.addFile("q1", "big", std::nullopt, all.back(), "File");
  }
  struct Case {
    const char* query;
    Ids expected;
  };
  // page counts from 1, and limit sets the page size. Page 2 with limit 2 skips two files and
  // returns b3 and b4; page 3 returns only the leftover b5, and page 4 is empty. Page and limit at
  // the largest unsigned 64-bit value must not wrap the offset back to the start: that page comes
  // back empty, and the huge limit alone returns every file.
  const Case cases[] = {
      {"", all},  // the default page size holds them all
      {"&page=1&limit=2", {"b1", "b2"}},
      {"&page=2&limit=2", {"b3", "b4"}},
      {"&page=3&limit=2", {"b5"}},
      {"&page=4&limit=2", {}},
      {"&page=18446744073709551615&limit=18446744073709551615", {}},
      {"&limit=18446744073709551615", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto envelope = files(std::string("workspaceId=big") + c.query);
    EXPECT_EQ(idsOf(envelope.data.value()), c.expected);
    // The total stays 5 on every page, empty ones included.
    EXPECT_EQ(envelope.metadata.value().total, 5);
  }

  // Changes between pages show on the next page.
  const std::string untrashed = "workspaceId=big&trashed=false&limit=2";
  EXPECT_EQ(idsOf(files(untrashed).data.value()), (Ids{"b1", "b2"}));
  // The list is computed again for each request, with no snapshot kept between pages. Trashing b1
  // pulls b3 onto the first page and lowers the untrashed total to 4; removing b2 lowers it to 3.
  service.trash("b1");
  EXPECT_EQ(idsOf(files(untrashed).data.value()), (Ids{"b2", "b3"}));
  EXPECT_EQ(files(untrashed).metadata.value().total, 4);
  service.remove("b2");
  EXPECT_EQ(idsOf(files(untrashed).data.value()), (Ids{"b3", "b4"}));
  EXPECT_EQ(files(untrashed).metadata.value().total, 3);
}

TEST_F(ContentRoutesTest, FilesTotalCanBeOverridden) {
  // The override replaces the total of q1's file listings, even with a fractional value. Clearing
  // it with std::nullopt brings back the counted total of 2, w1's two root files.
  service.setFilesTotalOverride("q1", 199.5);
  EXPECT_EQ(files("workspaceId=w1").metadata.value().total, 199.5);
  service.setFilesTotalOverride("q1", std::nullopt);
  EXPECT_EQ(files("workspaceId=w1").metadata.value().total, 2);
}

TEST_F(ContentRoutesTest, RevokedSubtreesAreLeftOutOfEveryListing) {
  const std::string everyFile = "workspaceId=w1&propagate=true";
  EXPECT_EQ(files(everyFile).data.value().size(), 5u);
  // Revoking top hides its whole subtree: old and the three files in top and old. Revoking w2
  // hides the workspace itself, so listing it answers 404, the same as an unknown workspace.
  service.revokeAccess("q1", "top");
  service.revokeAccess("q1", "w2");

  EXPECT_EQ(idsOf(decoded<ListEnvelope<std::vector<WorkspaceDTO>>>(get("workspaces")).data.value()), (Ids{"w1"}));
  EXPECT_EQ(idsOf(folders("workspaceId=w1&propagate=true").data.value()), (Ids{"bin"}));
  const auto visible = files(everyFile);
  EXPECT_EQ(idsOf(visible.data.value()), (Ids{"root-file", "root-trashed"}));
  EXPECT_EQ(visible.metadata.value().total, 2);
  for (const char* path : {"folders", "files"}) {
    SCOPED_TRACE(path);
    expectErrorBody(get(path, "workspaceId=w2"), 404, "Not Found");
  }

  // Granting top again brings back the whole subtree, so revoking access hid the records without
  // deleting them.
  service.grantAccess("q1", "top");
  EXPECT_EQ(idsOf(folders("workspaceId=w1&propagate=true").data.value()), (Ids{"top", "old", "bin"}));
  EXPECT_EQ(files(everyFile).data.value().size(), 5u);
}

TEST_F(ContentRoutesTest, RefusesBadListingQueries) {
  struct Case {
    const char* path;
    const char* query;
    long status;
    const char* reason;
  };
  // 400 answers a malformed query: no workspaceId, trashed or propagate given values such as yes
  // or 1, page 0, or a limit that is not a whole number. 404 answers a workspaceId that is unknown
  // or that names a folder.
  const Case cases[] = {
      {"folders", "", 400, "Bad Request"},
      {"files", "propagate=true", 400, "Bad Request"},
      {"folders", "workspaceId=w1&trashed=yes", 400, "Bad Request"},
      {"files", "workspaceId=w1&propagate=1", 400, "Bad Request"},
      {"files", "workspaceId=w1&page=0", 400, "Bad Request"},
      {"files", "workspaceId=w1&limit=2.5", 400, "Bad Request"},
      {"folders", "workspaceId=nowhere", 404, "Not Found"},
      {"files", "workspaceId=top", 404, "Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + "?" + c.query);
    expectErrorBody(get(c.path, c.query), c.status, c.reason);
  }
}

TEST_F(ContentRoutesTest, EveryContentRouteIsScopedToAQuivelOfTheUser) {
  service.addQuivel("u1", "q3", "Home", "home");
  service.addWorkspace("q3", "w3", "Home");
  // u1 owns q3 as well, so the header chooses which of the user's quivels is read.
  EXPECT_EQ(idsOf(decoded<ListEnvelope<std::vector<WorkspaceDTO>>>(get("workspaces", "", "q3")).data.value()),
            (Ids{"w3"}));
  // Another quivel's workspace is not found through this one.
  expectErrorBody(get("files", "workspaceId=w1", "q3"), 404, "Not Found");

  const char* const paths[] = {"workspaces", "folders", "files", "sync/cursor", "sync/changes"};
  struct Case {
    const char* name;
    std::optional<std::string> quivelId;
  };
  // Every route, sync ones included, answers 403 when the quivel header is missing, names an
  // unknown quivel, or names another user's quivel. The query carries both workspaceId and a
  // cursor, so no route fails first for a missing parameter.
  const Case cases[] = {{"no header", std::nullopt}, {"unknown quivel", "q9"}, {"another user's quivel", "q2"}};
  for (const char* path : paths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path) + ", " + c.name);
      expectErrorBody(get(path, "workspaceId=w1&cursor=c1-0", c.quivelId), 403, "Forbidden");
    }
    SCOPED_TRACE(std::string(path) + ", no access token");
    // This request has a valid quivel header but no Authorization header, and must answer 401.
    expectErrorBody(perform({"GET", service.apiBaseURL().appendingPath(path).string(), {"x-quivel-id: q1"}, ""}),
                    401, "Unauthorized");
  }
}

TEST_F(ContentRoutesTest, ASeededQuivelPagesThroughEveryFileOnce) {
  service.addQuivel("u1", "big", "Big", "big");
  // The cursor is read before seeding, so the test can show at the end that seeding added no feed
  // events.
  const std::string start = cursor("big");
  // As the checks below show, this seeds workspaces big-w1 and big-w2. big-w2 holds 150 files, 50
  // in each of three folders, with ids of the form big-w2-dN-fM.
  service.seedLargeQuivel("big", 2, 3, 50);

  const auto workspaces = decoded<ListEnvelope<std::vector<WorkspaceDTO>>>(get("workspaces", "", "big"));
  EXPECT_EQ(idsOf(workspaces.data.value()), (Ids{"big-w1", "big-w2"}));
  std::vector<std::string> seen;
  // Four pages of 40 cover all 150 files as 40, 40, 40 and 30. The set check shows no file repeats
  // across pages, and the first and last ids show the order runs folder by folder, then file by
  // file.
  for (int page = 1; page <= 4; ++page) {
    const auto envelope = decoded<ListEnvelope<std::vector<FileDTO>>>(
        get("files", "workspaceId=big-w2&propagate=true&trashed=false&limit=40&page=" + std::to_string(page), "big"));
    EXPECT_EQ(envelope.metadata.value().total, 150);
    for (const auto& file : envelope.data.value()) seen.push_back(file.id);
  }
  ASSERT_EQ(seen.size(), 150u);
  EXPECT_EQ(seen.front(), "big-w2-d1-f1");
  EXPECT_EQ(seen.back(), "big-w2-d3-f50");
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 150u);
  // Seeding is the state before the feed: it appends no events.
  EXPECT_EQ(start, cursor("big"));
}

}  // namespace
}  // namespace orvane::testing
