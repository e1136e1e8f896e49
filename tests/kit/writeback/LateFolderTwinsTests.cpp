#include "kit/writeback/LateFolderTwins.h"

#include <gtest/gtest.h>

#include <functional>

#include "WriteBackFixture.h"
#include "kit/writeback/WriteBackService.h"

namespace orvane {
namespace {

SyncItem folderRow(const std::string& id, const std::string& parent, const std::string& name,
                   const std::string& createdAt) {
  SyncItem f;
  f.id = id;
  f.domainId = "q1";
  f.parentId = parent;
  f.entity = "folder";
  f.name = f.finderName = name;
  f.remoteUpdatedAt = f.createdAt = createdAt;
  return f;
}

// "W" made by a creation sent again after a first attempt that made nothing: the user's folder.
SyncItem madeOnTheSecondAttempt(test::WriteBackFixture& f) {
  f.service.setUnavailable(true);
  EXPECT_ANY_THROW(f.writeBack.createFolder("tpl-f", "W", f.workspace(), "q1"));
  f.service.setUnavailable(false);
  return f.writeBack.createFolder("tpl-f", "W", f.workspace(), "q1");
}

// Only a folder the lost attempt could have made is a twin: never the user's or another
// creation's, a namesake known before, one elsewhere or of another name, one made long before or
// after the user's; also once the user's folder was renamed away.
TEST(LateFolderTwins, OnlyANewNamesakeMadeAroundTheUsersFolderIsOne) {
  const std::vector<FolderTwinWatch> watches{
      {"tpl-1", "users", "q1", "w1", "W", R"(["known"])", "2026-03-01T09:00:00.000Z"},
      {"tpl-2", "next", "q1", "w1", "W", R"(["known"])", "2026-03-01T09:00:00.000Z"}};
  const SyncItem users = folderRow("users", "w1", "W", "2026-03-01T09:00:00.000Z");
  struct Case {
    const char* what;
    SyncItem row;
    bool twin;
    std::optional<std::string> usersNameNow = std::nullopt;
  };
  SyncItem trashed = folderRow("t", "w1", "W", "2026-03-01T09:00:05.000Z");
  trashed.trashedAt = "2026-03-01T09:01:00Z";
  SyncItem file = folderRow("t", "w1", "W", "2026-03-01T09:00:05.000Z");
  file.entity = "file";
  SyncItem otherDomain = folderRow("t", "w1", "W", "2026-03-01T09:00:05.000Z");
  otherDomain.domainId = "q2";
  const Case cases[] = {
      {"made just after", folderRow("t", "w1", "W", "2026-03-01T09:00:40.500Z"), true},
      {"made just before", folderRow("t", "w1", "W", "2026-03-01T08:59:59.999Z"), true},
      {"without a fraction", folderRow("t", "w1", "W", "2026-03-01T09:09:00Z"), true},
      {"the user's own", folderRow("users", "w1", "W", "2026-03-01T09:00:00.000Z"), false},
      {"known before", folderRow("known", "w1", "W", "2026-03-01T09:00:05.000Z"), false},
      {"another parent", folderRow("t", "f1", "W", "2026-03-01T09:00:05.000Z"), false},
      {"another name", folderRow("t", "w1", "W2", "2026-03-01T09:00:05.000Z"), false},
      {"trashed", trashed, false},
      {"a file", file, false},
      {"another quivel", otherDomain, false},
      {"made long after", folderRow("t", "w1", "W", "2026-03-01T09:10:01.000Z"), false},
      {"made long before", folderRow("t", "w1", "W", "2026-02-28T09:00:00.000Z"), false},
      {"a time that does not read", folderRow("t", "w1", "W", "soon"), false},
      {"another creation's own", folderRow("next", "w1", "W", "2026-03-01T09:00:01.000Z"), false},
      {"once the user's folder was renamed away", folderRow("t", "w1", "W", "2026-03-01T09:00:05.000Z"), true, "V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyncItem usersNow = users;
    if (c.usersNameNow) usersNow.name = *c.usersNameNow;
    const auto twins = lateFolderTwins::among(watches, {usersNow, c.row});
    EXPECT_EQ(twins.size(), c.twin ? 1u : 0u);
    for (const SyncItem& twin : twins) EXPECT_EQ(twin.id, c.row.id);
  }
}

// A creation whose answer was lost, sent again: it keeps a watch, by which the folder the lost
// attempt makes late is known as a twin; the twin goes to the trash while the service holds
// nothing in it, and stays once someone put something there.
TEST(LateFolderTwins, ACreationSentAgainWatchesAndItsTwinGoesToTheTrashOnlyWhileEmpty) {
  struct Case {
    const char* what;
    std::function<void(testing::FakeService&, const std::string& twin)> fill;
    bool trashed;
  };
  const Case cases[] = {
      {"empty", [](testing::FakeService&, const std::string&) {}, true},
      {"holding a file",
       [](testing::FakeService& s, const std::string& twin) { s.addFile("q1", "w1", twin, "fi9", "theirs"); }, false},
      {"holding a folder",
       [](testing::FakeService& s, const std::string& twin) { s.addFolder("q1", "w1", twin, "f9", "Theirs"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBackFixture f;
    const SyncItem users = madeOnTheSecondAttempt(f);
    const auto watches = f.db->folderTwinWatches("q1");
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0].templateId, "tpl-f");
    EXPECT_EQ(watches[0].folderId, users.id);

    // The first attempt, carried out late after all.
    f.service.addFolder("q1", "w1", std::nullopt, "late", "W");
    c.fill(f.service, "late");
    const SyncItem late = folderRow("late", "w1", "W", users.createdAt);
    f.db->upsert({late});
    const auto twins = lateFolderTwins::among(watches, f.db->children("w1", "q1"));
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_EQ(twins[0].id, "late");

    EXPECT_EQ(f.writeBack.trashLateTwin(twins[0]), c.trashed);
    EXPECT_EQ(f.db->item("late")->trashedAt.has_value(), c.trashed);
    EXPECT_EQ(f.service.requests("PATCH", "contents/trash").size(), c.trashed ? 1u : 0u);
    EXPECT_FALSE(f.db->item(users.id)->trashedAt.has_value());
  }
}

// The user's folder removed, renamed or moved away: the late twin still is one, but the user's
// next folder there, made, renamed or moved in, takes the watch over and never is; a late attempt
// of the watched creation itself takes nothing over.
TEST(LateFolderTwins, TheUsersNextFolderWhereTheirFolderStoodIsNoTwin) {
  struct Case {
    const char* what;
    std::function<SyncItem(test::WriteBackFixture&, const SyncItem& users)> next;
  };
  const Case cases[] = {
      {"made there once the user's was removed",
       [](test::WriteBackFixture& f, const SyncItem& users) {
         f.writeBack.trash(users);
         return f.writeBack.createFolder("tpl-next", "W", f.workspace(), "q1");
       }},
      {"renamed there once the user's was renamed away",
       [](test::WriteBackFixture& f, const SyncItem& users) {
         f.writeBack.rename(users, "V");
         return f.writeBack.rename(f.writeBack.createFolder("tpl-next", "X", f.workspace(), "q1"), "W");
       }},
      {"moved there once the user's was moved away",
       [](test::WriteBackFixture& f, const SyncItem& users) {
         const SyncItem elsewhere = f.writeBack.createFolder("tpl-e", "E", f.workspace(), "q1");
         const SyncItem next = f.writeBack.createFolder("tpl-next", "W", elsewhere, "q1");
         f.writeBack.move(users, f.writeBack.createFolder("tpl-d", "D", f.workspace(), "q1"));
         return f.writeBack.move(next, f.workspace());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBackFixture f;
    const SyncItem users = madeOnTheSecondAttempt(f);
    const SyncItem next = c.next(f, users);

    f.service.addFolder("q1", "w1", std::nullopt, "late", "W");
    const SyncItem late = folderRow("late", "w1", "W", users.createdAt);
    f.db->upsert({late});
    lateFolderTwins::takeOver(*f.db, late, "tpl-f");
    const auto watches = f.db->folderTwinWatches("q1");
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0].folderId, next.id);
    std::vector<std::string> twins;
    for (const SyncItem& twin : lateFolderTwins::among(watches, f.db->children("w1", "q1"))) twins.push_back(twin.id);
    EXPECT_EQ(twins, std::vector<std::string>{"late"});
  }
}

// A creation that went through at the first attempt leaves no watch.
TEST(LateFolderTwins, AFirstAttemptThatWasAnsweredLeavesNoWatch) {
  test::WriteBackFixture f;
  f.writeBack.createFolder("tpl-f", "W", f.workspace(), "q1");
  EXPECT_TRUE(f.db->folderTwinWatches("q1").empty());
}

}  // namespace
}  // namespace orvane
