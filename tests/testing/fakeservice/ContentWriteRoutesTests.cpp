/*
 * Exercises the write routes: creating folders, renaming files and folders, moving, trashing and
 * restoring, and refusing bad bodies. ContentWriteRoutesTest builds on WriteFixture. It adds a
 * second workspace, a file f1 in d1 and content in another user's quivel, then stores the feed
 * cursor in start once setup is done. Each test checks a change twice: by reading the record back
 * through the listing routes, and by the event lines it added, where setup's own changes are
 * expected not to appear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WriteFixture.h"

namespace orvane::testing {
namespace {

using Lines = std::vector<std::string>;

// w1: d1/ (f1), w2; q2 holds w3/d3 of another user.
class ContentWriteRoutesTest : public WriteFixture {
 protected:
  ContentWriteRoutesTest() {
    service.addWorkspace("q1", "w2", "Play");
    service.addFile("q1", "w1", "d1", "f1", "Plan.pdf");
    service.addWorkspace("q2", "w3", "Theirs");
    service.addFolder("q2", "w3", std::nullopt, "d3", "Theirs");
    start = cursor();
  }

  // Looks only through w1's propagated listing. A folder that is not found records a failure and
  // returns an empty record, so the caller's checks still run.
  FolderDTO folder(const std::string& id) {
    const auto listed = folders("workspaceId=w1&propagate=true");
    for (const auto& folder : listed.data.value()) {
      if (folder.id == id) return folder;
    }
    ADD_FAILURE() << id << " is not listed";
    return {};
  }

  // The workspace is a parameter so that a file moved into w2 can still be found.
  FileDTO file(const std::string& id, const std::string& workspaceId = "w1") {
    const auto listed = files("workspaceId=" + workspaceId + "&propagate=true");
    for (const auto& file : listed.data.value()) {
      if (file.id == id) return file;
    }
    ADD_FAILURE() << id << " is not listed";
    return {};
  }
};

TEST_F(ContentWriteRoutesTest, CreatesFoldersUnderAWorkspaceOrAFolder) {
  // A folder takes exactly one parent: workspaceId puts it at the root, while folderId nests it
  // and takes the workspace from that folder.
  const auto top = json::decode<FolderDTO>(
      dataOf(send("POST", "folders", object({{"name", "Top"}, {"workspaceId", "w1"}}))));
  EXPECT_EQ(top.name, "Top");
  EXPECT_EQ(top.workspaceId, "w1");
  EXPECT_EQ(top.parentId, std::nullopt);

  const auto inner = json::decode<FolderDTO>(dataOf(send("POST", "folders", object({{"name", "In"}, {"folderId", "d1"}}))));
  EXPECT_EQ(inner.workspaceId, "w1");
  EXPECT_EQ(inner.parentId, "d1");
  EXPECT_NE(inner.id, top.id);
  // Comparing the listed record with the POST answer shows that the answer matches what was
  // stored.
  EXPECT_EQ(folder(inner.id), inner);
  EXPECT_EQ(events(), (Lines{"folder " + top.id + " created", "folder " + inner.id + " created"}));
}

TEST_F(ContentWriteRoutesTest, RenamesMovesTrashesAndRestoresWithTheirEvents) {
  // An update answers with an empty object as its data, not with the changed record.
  EXPECT_EQ(dataOf(send("PATCH", "files", object({{"fileIds", list({"f1"})}, {"name", "Plan 2.pdf"}})), 200),
            json::Value::object());
  EXPECT_EQ(file("f1").name, "Plan 2.pdf");
  dataOf(send("PATCH", "folders", object({{"folderIds", list({"d1"})}, {"name", "Old"}})), 200);
  EXPECT_EQ(folder("d1").name, "Old");

  // Moving to a workspace with no folder puts f1 at that workspace's root, so its folderId is
  // empty; it is looked up in w2.
  dataOf(send("PATCH", "contents/move", object({{"fileIds", list({"f1"})}, {"workspaceId", "w2"}})), 200);
  EXPECT_EQ(file("f1", "w2").folderId, std::nullopt);
  dataOf(send("PATCH", "contents/move", object({{"fileIds", list({"f1"})}, {"folderId", "d1"}})), 200);
  EXPECT_EQ(file("f1").folderId, "d1");

  const json::Value trashD1 = object({{"folderIds", list({"d1"})}});
  dataOf(send("PATCH", "contents/trash", trashD1), 200);
  EXPECT_TRUE(folder("d1").trashedAt);
  dataOf(send("PATCH", "contents/trash", trashD1), 200);  // already there: no second change
  dataOf(send("PATCH", "contents/restore", trashD1), 200);
  EXPECT_FALSE(folder("d1").trashedAt);

  // Seven change calls give six events, because the repeated trash adds none; renames, moves,
  // trash and restore are all reported as updated.
  EXPECT_EQ(events(), (Lines{"file f1 updated", "folder d1 updated", "file f1 updated", "file f1 updated",
                             "folder d1 updated", "folder d1 updated"}));
}

TEST_F(ContentWriteRoutesTest, RefusesBadRequestsWithoutChangingAnything) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    json::Value body;
    long status;
  };
  // 404 where the body names a record the user cannot reach or one of another kind (d1 sent as a
  // file, the unknown f9, d3 in q2); 400 where the body itself is malformed.
  const Case cases[] = {
      {"folder without parent", "POST", "folders", object({{"name", "X"}}), 400},
      {"folder with two parents", "POST", "folders", object({{"name", "X"}, {"workspaceId", "w1"}, {"folderId", "d1"}}),
       400},
      {"folder with empty name", "POST", "folders", object({{"name", ""}, {"workspaceId", "w1"}}), 400},
      {"folder in another quivel", "POST", "folders", object({{"name", "X"}, {"folderId", "d3"}}), 404},
      {"rename to empty", "PATCH", "files", object({{"fileIds", list({"f1"})}, {"name", ""}}), 400},
      {"rename a folder as a file", "PATCH", "files", object({{"fileIds", list({"d1"})}, {"name", "X"}}), 404},
      {"rename with one unknown", "PATCH", "files", object({{"fileIds", list({"f1", "f9"})}, {"name", "X"}}), 404},
      {"move without destination", "PATCH", "contents/move", object({{"fileIds", list({"f1"})}}), 400},
      {"move into another quivel", "PATCH", "contents/move", object({{"fileIds", list({"f1"})}, {"folderId", "d3"}}), 404},
      {"trash nothing", "PATCH", "contents/trash", json::Value::object(), 400},
      {"trash another quivel's", "PATCH", "contents/trash", object({{"folderIds", list({"d3"})}}), 404},
      {"selection of the wrong type", "PATCH", "contents/trash", object({{"fileIds", "f1"}}), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(c.method, c.path, c.body).status, c.status);
  }
  // A refusal changes nothing at all: the rename that listed one unknown id leaves f1's name
  // alone, and the feed stays empty.
  EXPECT_EQ(file("f1").name, "Plan.pdf");
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace orvane::testing
