/*
 * Tests pulling changes after a listing. ChangeFeedClient reads the stored cursor and requests
 * sync/changes pages of 500. It hands each page's events to an apply function and stores that
 * page's cursor once it is applied. Some tests pass their own apply function to expire cursors or
 * request a stop mid-pull. Work already applied is then reported through PartialPullError with its
 * cause, while an error on the first page comes out plain.
 */
#include "kit/sync/ChangeFeedClient.h"

#include <gtest/gtest.h>

#include "SyncNetworkFixture.h"
#include "kit/sync/BootstrapService.h"
#include "kit/sync/FeedIngestor.h"
#include "platform/concurrency/Cancellation.h"

namespace orvane {
namespace {

using testing::ScriptedResponse;

struct Feed : test::SyncNetworkFixture {
  ChangeFeedClient feed{api, db, "q1", "q1"};
  Feed() {
    service.addWorkspace("q1", "w1", "Design");
    service.addFolder("q1", "w1", std::nullopt, "d1", "Specs");
  }
  // A full listing gives the quivel a cursor to pull from.
  void list() { BootstrapService(api, db).bootstrap("q1", "q1"); }
  std::vector<std::string> requestedCursors() {
    std::vector<std::string> out;
    // The cursor sent is the first query item of each changes request.
    for (const auto& r : service.requests("GET", "sync/changes")) out.push_back(r.queryItems.at(0).value.value_or(""));
    return out;
  }
};

// Before any listing there is no cursor, so pull throws noCursor without sending a request.
TEST(ChangeFeedClient, NoCursorMeansNoRequest) {
  Feed f;
  try {
    f.feed.pull();
    FAIL();
  } catch (const ChangeFeedError& e) {
    EXPECT_EQ(e.kind, ChangeFeedError::Kind::noCursor);
  }
  EXPECT_TRUE(f.service.requests("GET", "sync/changes").empty());
}

TEST(ChangeFeedClient, PullsEveryPageAndStoresEachCursor) {
  Feed f;
  f.list();
  const std::string start = *f.db->cursor("q1");
  // 1100 new files, a rename and a move give 1102 changes, which take three pages of at most 500.
  for (int i = 0; i < 1100; ++i) f.service.addFile("q1", "w1", "d1", "f" + std::to_string(i), "n" + std::to_string(i));
  f.service.rename("d1", "Specs v2");
  f.service.move("f7", "w1");

  const IngestSummary s = f.feed.pull();
  EXPECT_EQ(s.appliedCount, 1102);
  EXPECT_EQ(s.changedParentIds, (std::set<std::string>{"w1", "d1"}));
  EXPECT_EQ(f.db->item("d1")->name, "Specs v2");
  EXPECT_EQ(f.db->item("f7")->parentId, "w1");

  const auto sent = f.service.requests("GET", "sync/changes");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(f.requestedCursors().front(), start);
  for (const auto& r : sent) {
    EXPECT_EQ(r.queryItems.at(1).name, "limit");
    EXPECT_EQ(r.queryItems.at(1).value, "500");
    EXPECT_EQ(r.header("x-quivel-id"), "q1");
  }
  // The anchor is the stored cursor with a #3 suffix after this pull, and an empty pull leaves it
  // as it is.
  EXPECT_EQ(*f.db->syncAnchorValue("q1"), *f.db->cursor("q1") + "#3");

  // Caught up: one request, nothing applied, the generation stays.
  EXPECT_TRUE(f.feed.pull().isEmpty());
  EXPECT_EQ(*f.db->syncAnchorValue("q1"), *f.db->cursor("q1") + "#3");
}

// The first page's 500 events and its cursor are kept, and the 410 on the second page arrives
// wrapped with the cursorExpired cause.
TEST(ChangeFeedClient, AnExpiredCursorOnALaterPageKeepsWhatWasApplied) {
  Feed f;
  f.list();
  for (int i = 0; i < 600; ++i) f.service.addFile("q1", "w1", "d1", "f" + std::to_string(i), "n");
  const std::string start = *f.db->cursor("q1");
  // The cursors expire while the first page is applied, so the second page is answered 410.
  ChangeFeedClient firstPageOnly(f.api, f.db, "q1", "q1",
                                 [&](const std::vector<SyncFeedEventDTO>& events) {
                                   f.service.expireAllCursors("q1");
                                   return FeedIngestor(*f.db, "q1").apply(events);
                                 });
  try {
    firstPageOnly.pull();
    FAIL();
  } catch (const PartialPullError& e) {
    EXPECT_EQ(e.applied.appliedCount, 500);
    try {
      std::rethrow_exception(e.cause);
    } catch (const ChangeFeedError& cause) {
      EXPECT_EQ(cause.kind, ChangeFeedError::Kind::cursorExpired);
    }
  }
  EXPECT_NE(*f.db->cursor("q1"), start);  // page one's cursor was stored

  // Expired on the first page: the plain error, nothing applied.
  try {
    f.feed.pull();
    FAIL();
  } catch (const ChangeFeedError& e) {
    EXPECT_EQ(e.kind, ChangeFeedError::Kind::cursorExpired);
  }
}

// A trigger aborts the insert of 'bad', so the page applies 'good', counts one failure and keeps
// the old cursor. With the trigger dropped, the same cursor is requested again and 'bad' applies.
TEST(ChangeFeedClient, APageWithAFailedEventIsFetchedAgain) {
  Feed f;
  f.list();
  f.service.addFile("q1", "w1", "d1", "good", "a");
  f.service.addFile("q1", "w1", "d1", "bad", "b");
  const std::string start = *f.db->cursor("q1");
  f.db->write([](sqlite::Connection& c) {
    c.execute("CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.id = 'bad' BEGIN SELECT RAISE(ABORT, 'no'); END");
  });
  const IngestSummary first = f.feed.pull();
  EXPECT_EQ(first.failedCount, 1);
  EXPECT_EQ(first.appliedEntityIds, std::vector<std::string>{"good"});
  EXPECT_EQ(*f.db->cursor("q1"), start);

  f.db->write([](sqlite::Connection& c) { c.execute("DROP TRIGGER refuse"); });
  const IngestSummary second = f.feed.pull();
  EXPECT_EQ(second.appliedEntityIds, std::vector<std::string>{"bad"});
  EXPECT_EQ(second.droppedCount, 1);  // "good" again, now stale
  EXPECT_EQ(f.requestedCursors(), (std::vector<std::string>{start, start}));
}

// The apply function requests a stop during the first page. The client sees it before the second
// request, so only one request is sent, and it reports 500 applied events with a CancellationError
// cause. A token stopped before the pull throws a plain CancellationError without any request.
TEST(ChangeFeedClient, CancellationIsSeenBetweenPages) {
  Feed f;
  f.list();
  for (int i = 0; i < 600; ++i) f.service.addFile("q1", "w1", "d1", "f" + std::to_string(i), "n");
  std::stop_source stop;
  ChangeFeedClient feed(f.api, f.db, "q1", "q1", [&](const std::vector<SyncFeedEventDTO>& events) {
    stop.request_stop();
    return FeedIngestor(*f.db, "q1").apply(events);
  });
  try {
    feed.pull(stop.get_token());
    FAIL();
  } catch (const PartialPullError& e) {
    EXPECT_EQ(e.applied.appliedCount, 500);
    EXPECT_THROW(std::rethrow_exception(e.cause), CancellationError);
  }
  EXPECT_EQ(f.service.requests("GET", "sync/changes").size(), 1u);

  std::stop_source before;
  before.request_stop();
  EXPECT_THROW(f.feed.pull(before.get_token()), CancellationError);
  EXPECT_EQ(f.service.requests("GET", "sync/changes").size(), 1u);
}

// A 500 and a scripted 409 come out as serverError and api errors, not as feed errors.
TEST(ChangeFeedClient, OtherServiceErrorsPassUnchanged) {
  Feed f;
  f.list();
  f.service.script("GET", "sync/changes", {500, "<html>"});
  f.service.script("GET", "sync/changes", {409, R"({"statusCode":409,"error":"Conflict"})"});
  for (auto kind : {OrvaneAPIRequestError::Kind::serverError, OrvaneAPIRequestError::Kind::api}) {
    try {
      f.feed.pull();
      FAIL();
    } catch (const OrvaneAPIRequestError& e) {
      EXPECT_EQ(e.kind, kind);
    }
  }
}

}  // namespace
}  // namespace orvane
