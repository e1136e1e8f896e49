/*
 * Tests the initial listing of a quivel. BootstrapService fetches a sync cursor, walks each
 * workspace's folders and its pages of files, and writes the rows. A cursor is found stored only
 * after a listing that completed. The fake service records requests and can hold them at a gate.
 * The tests use this to check paging, the cap of four workspace walks at a time, what a failure or
 * a stop leaves behind, and how the accessible-container listing drives pruning of revoked
 * folders.
 */
#include "kit/sync/BootstrapService.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "SyncNetworkFixture.h"
#include "kit/sync/SubtreeReconciler.h"

namespace orvane {
namespace {

struct Listing : test::SyncNetworkFixture {
  BootstrapService bootstrap{api, db};
  // Returns the number of items written, for example 6 workspaces + 2 folders + 451 files = 459.
  std::int64_t list() { return bootstrap.bootstrap("q1", "q1"); }
  // Each files request fetches one page.
  std::size_t filePages() { return service.requests("GET", "files").size(); }
};

TEST(BootstrapService, AnEmptyQuivelStoresItsCursor) {
  Listing f;
  EXPECT_EQ(f.list(), 0);
  EXPECT_TRUE(f.db->cursor("q1").has_value());
  // With no workspace there is nothing to walk, so no folders request is sent.
  EXPECT_TRUE(f.service.requests("GET", "folders").empty());
}

TEST(BootstrapService, ListsEveryWorkspaceFolderAndFilePage) {
  Listing f;
  for (int w = 1; w <= 6; ++w) f.service.addWorkspace("q1", "w" + std::to_string(w), "W" + std::to_string(w));
  f.service.addFolder("q1", "w1", std::nullopt, "d1", "Specs");
  f.service.addFolder("q1", "w1", "d1", "d2", "Deep");
  for (int i = 0; i < 450; ++i) f.service.addFile("q1", "w1", "d2", "f" + std::to_string(i), "n");
  f.service.addFile("q1", "w6", std::nullopt, "top", "top");

  EXPECT_EQ(f.list(), 6 + 2 + 450 + 1);
  EXPECT_EQ(f.db->allItems("q1").size(), 459u);
  EXPECT_EQ(f.db->item("d2")->parentId, "d1");
  EXPECT_EQ(f.db->item("top")->parentId, "w6");
  EXPECT_EQ(f.service.requests("GET", "folders").size(), 6u);
  // The 450 files in w1 take pages of 200, 200 and 50, and each of the five other workspaces takes
  // one page.
  EXPECT_EQ(f.filePages(), 3u + 5u);  // 200, 200, 50 for w1; one empty page for each other workspace
  // Each files query ends with propagate, trashed, the page number taken from the fourth query
  // item, and a limit of 200.
  for (const auto& r : f.service.requests("GET", "files")) {
    EXPECT_EQ(r.query.substr(r.query.find("&propagate")), "&propagate=true&trashed=false&page=" +
                                                              r.queryItems[3].value.value_or("") + "&limit=200");
  }
}

TEST(BootstrapService, WalksAtMostFourWorkspacesAtOnce) {
  Listing f;
  for (int w = 1; w <= 6; ++w) f.service.addWorkspace("q1", "w" + std::to_string(w), "W" + std::to_string(w));
  // A walk starts with its folders; the service holds each one there.
  const auto walks = f.service.gate("GET", "folders");
  std::int64_t written = 0;
  std::jthread listing([&] { written = f.list(); });
  // With every folders request held, exactly four walks start before any ends.
  EXPECT_TRUE(walks->waitUntilHeld(BootstrapService::maxConcurrentWorkspaceWalks));
  EXPECT_EQ(walks->arrived(), 4);
  // Each release lets exactly one more walk start, up to the sixth.
  for (int next = 5; next <= 6; ++next) {
    walks->release(1);  // one walk ends, so the next may start
    EXPECT_TRUE(walks->waitUntilArrived(next));
  }
  walks->open();
  // Assigning an empty jthread joins the listing thread, so written is final.
  listing = {};
  EXPECT_EQ(written, 6);
  // The gate never held more than four requests at once.
  EXPECT_EQ(walks->mostHeldAtOnce(), 4);
}

// The total appears rounded: 200.4 ends paging after one page of 200, while 200.6 asks for a
// second page. An empty page ends paging even when the total claims five files.
TEST(BootstrapService, TheTotalDecidesWhenPagingEnds) {
  struct Case {
    int files;
    std::optional<double> total;
    std::size_t pages;
  } cases[] = {{400, std::nullopt, 2}, {200, 199.5, 1}, {200, 200.4, 1}, {200, 200.6, 2}, {0, 5.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files");
    Listing f;
    f.service.addWorkspace("q1", "w1", "W");
    for (int i = 0; i < c.files; ++i) f.service.addFile("q1", "w1", std::nullopt, "f" + std::to_string(i), "n");
    f.service.setFilesTotalOverride("q1", c.total);
    EXPECT_EQ(f.list(), 1 + c.files);
    EXPECT_EQ(f.filePages(), c.pages);
  }
}

// Whichever request fails, its error kind reaches the caller and no cursor is stored. Workspace
// rows written before the failure stay, and none exist only when the cursor request itself failed.
TEST(BootstrapService, AFailedListingStoresNoCursor) {
  struct Case {
    std::string what;
    std::string path;
    testing::ScriptedResponse answer;
    OrvaneAPIRequestError::Kind error;
  } cases[] = {
      {"cursor without data", "sync/cursor", {200, R"({})"}, OrvaneAPIRequestError::Kind::invalidResponse},
      {"a walk fails", "folders", {500, "<html>"}, OrvaneAPIRequestError::Kind::serverError},
      {"files without metadata", "files", {200, R"({"data":[{"id":"x","file_type":"regular","name":"x","mime":"m",
        "size":1,"status":"ready","quivel_id":"q1","workspace_id":"w1","created_at":"t"}]})"},
       OrvaneAPIRequestError::Kind::invalidResponse},
      // A file record is checked whole, even in fields that no row keeps.
      {"a file without its quivel", "files", {200, R"({"data":[{"id":"x","file_type":"regular","name":"x","mime":"m",
        "size":1,"status":"ready","workspace_id":"w1","created_at":"t"}],"metadata":{"total":1}})"},
       OrvaneAPIRequestError::Kind::invalidResponse},
      {"a null file", "files", {200, R"({"data":[null],"metadata":{"total":1}})"},
       OrvaneAPIRequestError::Kind::invalidResponse},
      {"files that are no list", "files", {200, R"({"data":{"id":"x"},"metadata":{"total":1}})"},
       OrvaneAPIRequestError::Kind::invalidResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Listing f;
    for (int w = 1; w <= 6; ++w) f.service.addWorkspace("q1", "w" + std::to_string(w), "W");
    f.service.script("GET", c.path, c.answer);
    try {
      f.list();
      FAIL();
    } catch (const OrvaneAPIRequestError& e) {
      EXPECT_EQ(e.kind, c.error);
    }
    EXPECT_FALSE(f.db->cursor("q1").has_value());
    EXPECT_EQ(f.db->workspaces("q1").empty(), c.path == "sync/cursor");
  }
}

// The listing is stopped while the first folder page and files page wait for the write lock. The
// listing must throw, store no cursor, and leave only the workspace row.
TEST(BootstrapService, AStoppedListingCommitsNothingMore) {
  Listing f;
  f.service.addWorkspace("q1", "w1", "W");
  f.service.addFolder("q1", "w1", std::nullopt, "d1", "Docs");
  for (int i = 0; i < 450; ++i) f.service.addFile("q1", "w1", "d1", "f" + std::to_string(i), "n");
  const auto folders = f.service.gate("GET", "folders");
  const auto files = f.service.gate("GET", "files");
  std::stop_source stop;
  std::exception_ptr error;
  std::jthread listing([&] {
    try {
      f.bootstrap.bootstrap("q1", "q1", stop.get_token());
    } catch (...) {
      error = std::current_exception();
    }
  });
  ASSERT_TRUE(folders->waitUntilHeld(1));  // the workspace is written by now
  // The test holds the write lock, so the pages the walk hands over stay queued.
  std::promise<void> holding;
  std::promise<void> release;
  std::thread holder([&] {
    f.db->batch([&] {
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();
  folders->open();
  // One files request is let through; the rest wait at the gate until after the stop.
  files->release(1);
  ASSERT_TRUE(files->waitUntilArrived(2));  // the folder page and the first files page are queued
  // The stop comes before the write lock is released, so both queued pages are reached only after
  // it.
  stop.request_stop();
  files->open();
  release.set_value();
  holder.join();
  listing = {};
  EXPECT_TRUE(error);
  EXPECT_FALSE(f.db->cursor("q1").has_value());
  std::vector<std::string> ids;
  for (const auto& item : f.db->allItems("q1")) ids.push_back(item.id);
  EXPECT_EQ(ids, std::vector<std::string>{"w1"}) << "no queued page was written after the stop";
}

// After a full listing, the accessible listing names every workspace and folder. Its second set
// holds the workspaces whose folder answer was empty, here B. Revoking f1 then makes f1 the only
// root to prune, and pruning removes f1, f2 and the file and tombstones f1.
TEST(BootstrapService, RevokedContainersArePrunedFromTheMirror) {
  Listing f;
  f.service.addWorkspace("q1", "A", "A");
  f.service.addWorkspace("q1", "B", "B");
  f.service.addFolder("q1", "A", std::nullopt, "f1", "one");
  f.service.addFolder("q1", "A", "f1", "f2", "two");
  f.service.addFile("q1", "A", "f2", "file", "doc");
  f.list();

  auto listing = f.bootstrap.listAccessibleContainerIds("q1");
  EXPECT_EQ(listing, (AccessibleContainerListing{{"A", "B", "f1", "f2"}, {"B"}}));

  // With f1 revoked, A's folder answer would be empty and would spare every folder of A; a folder
  // that stays visible makes the answer count.
  f.service.addFolder("q1", "A", std::nullopt, "kept", "kept");
  f.service.revokeAccess("q1", "f1");
  listing = f.bootstrap.listAccessibleContainerIds("q1");
  // Only f1 is a root; f2 and the file beneath it go with it.
  const auto roots = SubtreeReconciler::containerRootsToPrune(listing, f.db->allItems("q1"));
  EXPECT_EQ(roots, (std::set<std::string>{"f1"}));
  SubtreeReconciler::prune(roots, "q1", *f.db);
  for (const char* gone : {"f1", "f2", "file"}) EXPECT_FALSE(f.db->item(gone).has_value()) << gone;
  EXPECT_TRUE(f.db->isTombstoned("q1", "f1"));
}

}  // namespace
}  // namespace orvane
