/*
 * Tests the fake service's change feed through ContentFixture's helpers: cursor() marks the
 * current end of a quivel's feed, and changes() reads the events after a cursor. Each test takes a
 * cursor, changes the model through the service, then compares the event summaries, payloads,
 * paging fields or error replies. Together they cover ordering and payloads, paging by limit with
 * a cap of 500, expired and invalid cursors, subtrees hidden by revoked access, moves across
 * workspaces, and separate feeds per quivel.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "ErrorBody.h"

namespace orvane::testing {
namespace {

// Declares no members of its own; the service, cursor, changes, get, files, folders and idsOf all
// come from ContentFixture.
class ChangeFeedTest : public ContentFixture {};

// Turns each event into "entity id event", for example "file f1 updated", so a whole feed compares
// as one vector.
std::vector<std::string> summaries(const std::vector<SyncFeedEventDTO>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.entity + " " + e.entityId + " " + e.event);
  return out;
}

// Each mutation yields exactly one event. Trash and restore appear as folder updates, and removing
// d1 yields only d1's deleted event, although its subtree goes too, as the last checks show.
TEST_F(ChangeFeedTest, RecordsEveryChangeInOrderWithTheRecordAsPayload) {
  const std::string start = cursor();
  service.addWorkspace("q1", "w1", "Work");
  service.addWorkspace("q1", "w2", "Play");
  service.addFolder("q1", "w1", std::nullopt, "d1", "Drafts");
  service.addFolder("q1", "w1", "d1", "d2", "Old");
  service.addFile("q1", "w1", "d1", "f1", "Plan", {.extension = "pdf", .mime = "application/pdf", .size = 42});
  service.rename("f1", "Plan v2");
  service.move("f1", "d2");
  service.trash("d2");
  service.restore("d2");
  service.setActiveVersion("f1", "v7");
  service.rename("w2", "Games");
  service.remove("d1");

  const SyncChangesDTO page = changes(start);
  EXPECT_EQ(summaries(page.events), (std::vector<std::string>{
                                        "workspace w1 created", "workspace w2 created", "folder d1 created",
                                        "folder d2 created", "file f1 created", "file f1 updated", "file f1 updated",
                                        "folder d2 updated", "folder d2 updated", "file f1 updated",
                                        "workspace w2 updated", "folder d1 deleted"}));
  EXPECT_FALSE(page.hasMore);
  // After a full read, nextCursor equals a freshly taken cursor, so it points at the current end
  // of the feed.
  EXPECT_EQ(page.nextCursor, cursor());
  // Guards the fixed indexes used below.
  ASSERT_EQ(page.events.size(), 12u);

  // The model's clock: a fixed start, later with every change, the record's updated_at its event's time.
  EXPECT_EQ(page.events[0].createdAt, "2026-03-01T09:00:00.001Z");
  // Event ids must be unique, and createdAt, compared as strings, must rise strictly from one
  // event to the next.
  std::set<std::string> eventIds;
  for (std::size_t i = 0; i < page.events.size(); ++i) {
    const auto& event = page.events[i];
    SCOPED_TRACE(event.entity + " " + event.entityId + " #" + std::to_string(i));
    EXPECT_TRUE(eventIds.insert(event.id).second);
    if (i > 0) {
      EXPECT_LT(page.events[i - 1].createdAt, event.createdAt);
    }
    // A deleted event has no payload. Any other event carries the record typed by its entity, with
    // updatedAt set to the event's own time.
    if (event.event == "deleted") {
      EXPECT_FALSE(event.payload);
    } else if (event.entity == "file") {
      ASSERT_TRUE(event.asFile());
      EXPECT_EQ(event.asFile()->updatedAt, event.createdAt);
    } else if (event.entity == "folder") {
      ASSERT_TRUE(event.asFolder());
      EXPECT_EQ(event.asFolder()->updatedAt, event.createdAt);
    } else {
      ASSERT_TRUE(event.asWorkspace());
      EXPECT_EQ(event.asWorkspace()->updatedAt, event.createdAt);
    }
  }

  // Index 4 is f1's creation. value() throws if that payload is not a file, and the checks fix the
  // defaults addFile fills in.
  const FileDTO created = page.events[4].asFile().value();
  EXPECT_EQ(created.fileType, "regular");
  EXPECT_EQ(created.name, "Plan");
  EXPECT_EQ(created.extension, "pdf");
  EXPECT_EQ(created.mime, "application/pdf");
  EXPECT_EQ(created.size, 42);
  EXPECT_EQ(created.status, "ready");
  EXPECT_EQ(created.quivelId, "q1");
  EXPECT_EQ(created.workspaceId, "w1");
  EXPECT_EQ(created.folderId, "d1");
  EXPECT_EQ(created.createdById, "u1");
  EXPECT_EQ(created.createdAt, created.updatedAt);
  EXPECT_FALSE(created.trashedAt);
  // Indexes follow the mutations: 5 rename, 6 move (createdAt kept), 7 trash (trashedAt is the
  // event time), 8 restore (cleared), 9 active version, 10 workspace rename, 3 the nested folder's
  // parent.
  EXPECT_EQ(page.events[5].asFile()->name, "Plan v2");
  EXPECT_EQ(page.events[6].asFile()->folderId, "d2");
  EXPECT_EQ(page.events[6].asFile()->createdAt, created.createdAt);
  EXPECT_EQ(page.events[7].asFolder()->trashedAt, page.events[7].createdAt);
  EXPECT_FALSE(page.events[8].asFolder()->trashedAt);
  EXPECT_EQ(page.events[9].asFile()->activeVersionId, "v7");
  EXPECT_EQ(page.events[10].asWorkspace()->name, "Games");
  EXPECT_EQ(page.events[3].asFolder()->parentId, "d1");

  // The delete took the subtree along.
  EXPECT_TRUE(folders("workspaceId=w1&propagate=true").data->empty());
  EXPECT_TRUE(files("workspaceId=w1&propagate=true").data->empty());
}

// Five events (one workspace, four files) read with limit 2 come as pages of 2, 2 and 1, with
// hasMore true, true, false. Joined together they equal one unlimited read; guard only bounds the
// loop.
TEST_F(ChangeFeedTest, PagesByLimitUntilHasMoreIsFalse) {
  const std::string start = cursor();
  service.addWorkspace("q1", "w1", "Work");
  for (int i = 0; i < 4; ++i) service.addFile("q1", "w1", std::nullopt, "f" + std::to_string(i), "File");

  std::vector<SyncFeedEventDTO> all;
  std::vector<std::size_t> sizes;
  std::vector<bool> more;
  std::string at = start;
  for (int guard = 0; guard < 10; ++guard) {
    const SyncChangesDTO page = changes(at, "limit=2");
    all.insert(all.end(), page.events.begin(), page.events.end());
    sizes.push_back(page.events.size());
    more.push_back(page.hasMore);
    at = page.nextCursor;
    if (!page.hasMore) break;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
  EXPECT_EQ(more, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(all, changes(start).events);

  // Caught up: nothing new, and the cursor stays put.
  const SyncChangesDTO idle = changes(at);
  EXPECT_TRUE(idle.events.empty());
  EXPECT_FALSE(idle.hasMore);
  EXPECT_EQ(idle.nextCursor, at);

  service.rename("f3", "Renamed");
  EXPECT_EQ(summaries(changes(at).events), (std::vector<std::string>{"file f3 updated"}));
}

// 601 events (one workspace, 600 files): the default limit, 501 and 100000 all stop at 500 with
// hasMore set, and the next page holds the remaining 101. Limits above the cap are lowered, not
// refused.
TEST_F(ChangeFeedTest, PagesHoldAtMostFiveHundredEvents) {
  const std::string start = cursor();
  service.addWorkspace("q1", "w1", "Work");
  for (int i = 0; i < 600; ++i) service.addFile("q1", "w1", std::nullopt, "f" + std::to_string(i), "File");

  for (const char* limit : {"", "limit=501", "limit=100000"}) {
    SCOPED_TRACE(limit);
    const SyncChangesDTO page = changes(start, limit);
    EXPECT_EQ(page.events.size(), 500u);
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(changes(page.nextCursor, limit).events.size(), 101u);
  }
}

// After expireAllCursors, every older q1 cursor, including one at the end, gets 410 with exactly
// this body. A new cursor differs from the old one and starts at the current end.
TEST_F(ChangeFeedTest, ExpiredCursorsAreGoneAndAFreshCursorCarriesOn) {
  service.addWorkspace("q1", "w1", "Work");
  const std::string beforeLast = cursor();
  service.addWorkspace("q1", "w2", "Play");
  const std::string atEnd = cursor();

  service.expireAllCursors("q1");
  for (const std::string& old : {beforeLast, atEnd}) {
    SCOPED_TRACE(old);
    const HttpReply gone = get("sync/changes", "cursor=" + old);
    expectErrorBody(gone, 410, "Gone");
    EXPECT_EQ(json::parse(gone.body), json::parse(R"({"statusCode":410,"error":"Gone","message":"cursor expired"})"));
  }

  const std::string fresh = cursor();
  EXPECT_NE(fresh, atEnd);
  EXPECT_TRUE(changes(fresh).events.empty());
  service.addWorkspace("q1", "w3", "New");
  EXPECT_EQ(summaries(changes(fresh).events), (std::vector<std::string>{"workspace w3 created"}));
}

// Cursors the service cannot place get 410 Gone. A missing or empty cursor, or a limit that is
// zero, negative or not a number, gets 400.
TEST_F(ChangeFeedTest, RefusesCursorsAndLimitsItDidNotIssue) {
  service.addWorkspace("q1", "w1", "Work");
  const std::string valid = cursor();
  struct Case {
    std::string query;
    long status;
    const char* reason;
  };
  const Case cases[] = {
      {"cursor=garbage", 410, "Gone"},
      {"cursor=c1-999", 410, "Gone"},  // past the end of the feed
      {"cursor=c1--1", 410, "Gone"},
      {"cursor=c1-%2B1", 410, "Gone"},
      {"cursor=c99-0", 410, "Gone"},   // an epoch that never was
      {"", 400, "Bad Request"},
      {"cursor=", 400, "Bad Request"},
      {"cursor=" + valid + "&limit=0", 400, "Bad Request"},
      {"cursor=" + valid + "&limit=-3", 400, "Bad Request"},
      {"cursor=" + valid + "&limit=ten", 400, "Bad Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    expectErrorBody(get("sync/changes", c.query), c.status, c.reason);
  }
}

// Access is revoked before the start cursor. Changes inside "shared" are then left out, a move
// into it is invisible, and a move out of it shows as an update. After grantAccess, changes inside
// show again.
TEST_F(ChangeFeedTest, ChangesInsideARevokedSubtreeAreLeftOut) {
  service.addWorkspace("q1", "w1", "Work");
  service.addFolder("q1", "w1", std::nullopt, "shared", "Shared");
  service.addFolder("q1", "w1", "shared", "inner", "Inner");
  service.addFolder("q1", "w1", std::nullopt, "mine", "Mine");
  service.addFile("q1", "w1", "inner", "f1", "Deep");
  service.revokeAccess("q1", "shared");
  const std::string start = cursor();

  service.addFile("q1", "w1", "inner", "f2", "Hidden");
  service.rename("f1", "Still hidden");
  service.rename("inner", "Hidden too");
  service.addFile("q1", "w1", "mine", "f3", "Visible");
  service.move("f3", "inner");   // into the hidden subtree: nothing to see
  service.move("f1", "mine");    // out of it: visible again
  service.remove("f2");
  EXPECT_EQ(summaries(changes(start).events), (std::vector<std::string>{"file f3 created", "file f1 updated"}));

  service.grantAccess("q1", "shared");
  const std::string granted = cursor();
  service.rename("inner", "Back");
  EXPECT_EQ(summaries(changes(granted).events), (std::vector<std::string>{"folder inner updated"}));
}

// Here move's target is a workspace id. Moving d1 to w2 yields one update for each record in its
// subtree, each with workspaceId w2, while f2 at w1's root stays.
TEST_F(ChangeFeedTest, AFolderMovedToAnotherWorkspaceTakesItsSubtreeAlong) {
  service.addWorkspace("q1", "w1", "Work");
  service.addWorkspace("q1", "w2", "Play");
  service.addFolder("q1", "w1", std::nullopt, "d1", "Moving");
  service.addFolder("q1", "w1", "d1", "d2", "Below");
  service.addFile("q1", "w1", "d2", "f1", "Deep");
  service.addFile("q1", "w1", std::nullopt, "f2", "Stays");
  const std::string start = cursor();

  service.move("d1", "w2");

  const auto events = changes(start).events;
  EXPECT_EQ(summaries(events),
            (std::vector<std::string>{"folder d1 updated", "folder d2 updated", "file f1 updated"}));
  for (const auto& event : events) {
    SCOPED_TRACE(event.entityId);
    const std::string workspaceId = event.entity == "file" ? event.asFile()->workspaceId : event.asFolder()->workspaceId;
    EXPECT_EQ(workspaceId, "w2");
  }
  EXPECT_EQ(idsOf(*files("workspaceId=w1&propagate=true").data), (std::vector<std::string>{"f2"}));
  EXPECT_EQ(idsOf(*files("workspaceId=w2&propagate=true").data), (std::vector<std::string>{"f1"}));
  EXPECT_EQ(idsOf(*folders("workspaceId=w2&propagate=true").data), (std::vector<std::string>{"d1", "d2"}));
}

// A cursor from q1 sees only q1's changes; the workspace created in q3 does not appear.
TEST_F(ChangeFeedTest, EachQuivelHasItsOwnFeed) {
  service.addQuivel("u1", "q3", "Home", "home");
  const std::string start = cursor("q1");
  service.addWorkspace("q3", "w3", "Elsewhere");
  service.addWorkspace("q1", "w1", "Here");
  EXPECT_EQ(summaries(changes(start).events), (std::vector<std::string>{"workspace w1 created"}));
}

}  // namespace
}  // namespace orvane::testing
