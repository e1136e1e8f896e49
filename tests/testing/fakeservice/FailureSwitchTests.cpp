/*
 * Checks the service's failure switches: dropping an answer after its change is committed, and
 * queueing scripted error answers. Each test builds on WriteFixture and then confirms, through
 * listings, stored upload parts or feed events, what the service actually did.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WriteFixture.h"

namespace orvane::testing {
namespace {

using Lines = std::vector<std::string>;

class FailureSwitchTest : public WriteFixture {};

TEST_F(FailureSwitchTest, AnswerDroppedAfterTheChangeWasMade) {
  service.dropAnswerAfterCommit("POST", "folders");
  const HttpReply lost = send("POST", "folders", object({{"name", "Made"}, {"workspaceId", "w1"}}));
  // CURLE_GOT_NOTHING means the connection closed with no response, yet the folder below exists
  // and has its event.
  EXPECT_EQ(lost.code, CURLE_GOT_NOTHING) << curl_easy_strerror(lost.code);

  const auto listed = folders("workspaceId=w1").data.value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].name, "Made");
  EXPECT_EQ(events(), (Lines{"folder " + listed[1].id + " created"}));

  // One drop per switch.
  EXPECT_EQ(send("POST", "folders", object({{"name", "Next"}, {"workspaceId", "w1"}})).status, 201);
}

TEST_F(FailureSwitchTest, PartStoredThoughItsAnswerWasDropped) {
  const json::Value upload = dataOf(send("POST", "files/multipart/initiate", object({{"name", "B"}, {"size", 3}})));
  const std::string url = dataOf(send("POST", "files/multipart/urls",
                                      object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]},
                                              {"partNumbers", list({1})}})))[0]["uploadUrl"];
  // Cuts out the path between the origin and the query string, so the drop switch matches only
  // this part's upload address.
  const std::string path = url.substr(service.origin().size(), url.find('?') - service.origin().size());
  service.dropAnswerAfterCommit("PUT", path);

  // The PUT fails at the transport level, yet the part's bytes are stored.
  EXPECT_NE(put(url, "abc").code, CURLE_OK);
  EXPECT_EQ(service.uploadedPart(upload["key"], 1)->bytes, "abc");
}

TEST_F(FailureSwitchTest, ScriptedErrorsCarryTheServiceCode) {
  // Scripted errors queue per route and are used up in order: first the 413 with its code, then a
  // 503 without a code field, then the normal 201.
  service.scriptError("POST", "files/generate-upload-url", 413, "STORAGE_QUOTA_EXCEEDED");
  service.scriptError("POST", "files/generate-upload-url", 503);
  const json::Value body = object({{"name", "A"}, {"size", 1}, {"workspaceId", "w1"}});

  const auto quota = APIErrorPayload::decodeJSON(json::parse(send("POST", "files/generate-upload-url", body).body), {});
  EXPECT_EQ(quota.statusCode, 413);
  EXPECT_EQ(quota.code, "STORAGE_QUOTA_EXCEEDED");
  const HttpReply unavailable = send("POST", "files/generate-upload-url", body);
  EXPECT_EQ(unavailable.status, 503);
  EXPECT_FALSE(json::parse(unavailable.body).contains("code"));
  EXPECT_EQ(send("POST", "files/generate-upload-url", body).status, 201);
}

}  // namespace
}  // namespace orvane::testing
