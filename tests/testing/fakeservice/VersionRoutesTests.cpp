/*
 * Tests the fake service's file version routes on file f1, which sits in folder d1 of workspace w1
 * with size 2 and active version v1. listedIds reads the version list through the API, and f1
 * finds the file in a propagated workspace listing, so checks see what a client would. The tests
 * cover uploading a new version (mint URL, PUT, create), its refusals, activation, and versions
 * the test injects straight into the service. All of them share one version list and read the feed
 * from the constructor's cursor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WriteFixture.h"

namespace orvane::testing {
namespace {

using Lines = std::vector<std::string>;

class VersionRoutesTest : public WriteFixture {
 protected:
  VersionRoutesTest() {
    service.addFile("q1", "w1", "d1", "f1", "Plan.pdf", {.size = 2, .activeVersionId = "v1"});
    // The cursor is taken again after adding f1, so feed checks don't see that setup.
    start = cursor();
  }

  std::vector<std::string> listedIds() {
    std::vector<std::string> ids;
    // The version list is read with GET, which answers 200 rather than dataOf's default of 201.
    for (const auto& version : dataOf(send("GET", "files/f1/versions", json::Value()), 200)) ids.push_back(version["id"]);
    return ids;
  }

  FileDTO f1() {
    const auto listed = files("workspaceId=w1&propagate=true");
    for (const auto& file : listed.data.value()) {
      if (file.id == "f1") return file;
    }
    // Records a failure and returns an empty FileDTO, so the calling test keeps running.
    ADD_FAILURE() << "f1 is not listed";
    return {};
  }
};

// Creating the version moves the file's active version, size and key to the new upload and emits
// one updated event. Repeating the request answers 409 VERSION_EXISTS and adds no version.
TEST_F(VersionRoutesTest, UploadedVersionBecomesTheActiveOne) {
  EXPECT_EQ(listedIds(), (Lines{"v1"}));

  const json::Value minted =
      dataOf(send("POST", "files/f1/versions/generate-upload-url", object({{"name", "Plan.pdf"}, {"size", 5}})));
  ASSERT_EQ(put(minted["uploadUrl"], "v2!!!").status, 200);
  const json::Value request =
      object({{"fileVersionId", minted["fileVersionId"]}, {"name", "Plan.pdf"}, {"size", 5}, {"key", minted["key"]}});
  const json::Value version = dataOf(send("POST", "files/f1/versions", request));
  const std::string id = minted["fileVersionId"];
  EXPECT_EQ(version["id"], id);

  EXPECT_EQ(listedIds(), (Lines{"v1", id}));
  EXPECT_EQ(f1().activeVersionId, id);
  EXPECT_EQ(f1().size, 5);
  EXPECT_EQ(f1().key, minted["key"]);
  EXPECT_EQ(service.versionContent("f1", id)->bytes, "v2!!!");
  EXPECT_EQ(events(), (Lines{"file f1 updated"}));
  EXPECT_EQ(changes(start).events[0].asFile()->activeVersionId, id);

  // Asked again, as after a lost answer.
  EXPECT_EQ(errorCode(send("POST", "files/f1/versions", request), 409), "VERSION_EXISTS");
  EXPECT_EQ(listedIds().size(), 2u);
}

// UPLOAD_MISSING is checked before the PUT. The size, version id and file refusals come after it.
// A missing file f9 gives 404 both when minting and when creating, and none of these adds a
// version or a feed event.
TEST_F(VersionRoutesTest, VersionNeedsItsOwnUploadOfTheGivenSize) {
  const json::Value minted =
      dataOf(send("POST", "files/f1/versions/generate-upload-url", object({{"name", "Plan.pdf"}, {"size", 3}})));
  auto create = [&](const std::string& file, json::Value versionId, std::int64_t size) {
    return send("POST", "files/" + file + "/versions",
                object({{"fileVersionId", versionId}, {"name", "Plan.pdf"}, {"size", size}, {"key", minted["key"]}}));
  };
  EXPECT_EQ(errorCode(create("f1", minted["fileVersionId"], 3), 400), "UPLOAD_MISSING");
  ASSERT_EQ(put(minted["uploadUrl"], "abc").status, 200);
  EXPECT_EQ(errorCode(create("f1", minted["fileVersionId"], 2), 400), "SIZE_MISMATCH");
  EXPECT_EQ(errorCode(create("f1", "version-other", 3), 404), "NO_SUCH_UPLOAD");
  EXPECT_EQ(create("f9", minted["fileVersionId"], 3).status, 404);
  EXPECT_EQ(send("POST", "files/f9/versions/generate-upload-url", object({{"name", "X"}, {"size", 1}})).status, 404);
  EXPECT_EQ(listedIds(), (Lines{"v1"}));
  EXPECT_TRUE(events().empty());
}

// setActiveVersion with an unknown id appends it to the list and emits an updated event, just as
// activation through the API does. An unknown version (404) or a foreign quivel id (403) changes
// nothing.
TEST_F(VersionRoutesTest, ActivationAndTheTestsOwnMovesShareOneVersionList) {
  // A test races the client by moving the active version itself.
  service.setActiveVersion("f1", "remote");
  EXPECT_EQ(listedIds(), (Lines{"v1", "remote"}));
  EXPECT_EQ(f1().activeVersionId, "remote");

  const json::Value activated = dataOf(send("PATCH", "files/f1/versions/v1/activate", json::Value::object()), 200);
  EXPECT_EQ(activated["id"], "v1");
  EXPECT_EQ(f1().activeVersionId, "v1");
  EXPECT_EQ(events(), (Lines{"file f1 updated", "file f1 updated"}));

  EXPECT_EQ(send("PATCH", "files/f1/versions/v9/activate", json::Value::object()).status, 404);
  EXPECT_EQ(send("PATCH", "files/f1/versions/v1/activate", json::Value::object(), "q2").status, 403);
  EXPECT_EQ(f1().activeVersionId, "v1");
  EXPECT_EQ(events().size(), 2u);
}

// Another device's save a test makes by naming its version and bytes: the record has the bytes'
// size, as it would after that device's upload; a version named without bytes keeps the file's.
TEST_F(VersionRoutesTest, AVersionTheTestGivesBytesForHasTheirSize) {
  service.setVersionBytes("f1", "theirs", "their save");
  service.setActiveVersion("f1", "theirs");
  // "their save" is 10 bytes, so the file's size becomes 10.
  EXPECT_EQ(f1().size, 10);
  service.setActiveVersion("f1", "named");
  EXPECT_EQ(f1().size, 10);
  service.setActiveVersion("f1", "v1");
  // Going back to v1 restores its recorded size of 2, not the current 10.
  EXPECT_EQ(f1().size, 2);
}

}  // namespace
}  // namespace orvane::testing
