/*
 * Drives the fake service's Transfer routes end to end over HTTP: creating a Transfer id,
 * uploading local files whole or in parts to signed URLs, completing the Transfer with folders,
 * files and uploads, polling for a zip, setting password and expiry, cancelling, and listing
 * history. The fixture's helpers chain these calls in the order the service expects, each
 * unwrapping the reply's data so that a later step can use the ids and keys from an earlier one.
 * Requests that name a quivel go through WriteFixture's send; the others go through sendUnscoped
 * with a bearer token. The tests then compare the replies with the service's recorded FakeTransfer
 * state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ErrorBody.h"
#include "WriteFixture.h"
#include "testing/fakeservice/DemoAccount.h"
#include "testing/fakeservice/ModelClock.h"

namespace orvane::testing {
namespace {

using Ids = std::vector<std::string>;

class TransferRoutesTest : public WriteFixture {
 protected:
  // The requests that name no quivel: uploads into a Transfer, polls and cancellation.
  HttpReply sendUnscoped(const std::string& method, const std::string& path, const json::Value& body,
                         const std::string& token) {
    // Always sends a JSON body with a bearer token; passing a token explicitly lets a test act as
    // another user or with an invalid token.
    return perform(HttpRequest{method,
                               service.apiBaseURL().appendingPath(path).string(),
                               {"Authorization: Bearer " + token, "Content-Type: application/json"},
                               json::serialize(body)});
  }
  HttpReply sendUnscoped(const std::string& method, const std::string& path, const json::Value& body) {
    return sendUnscoped(method, path, body, accessToken);
  }

  // The size is declared up front, and the size limit and quota judge this number when the id is
  // created.
  std::string newTransfer(std::int64_t size = 10) {
    const json::Value id = dataOf(send("POST", "transfers/generate-id", object({{"size", size}})));
    EXPECT_TRUE(id.is_string()) << id.dump();
    return id.get<std::string>();
  }

  // The local file's entry of a completion, as the client sends it back.
  json::Value uploadWhole(const std::string& transferId, const std::string& name, const std::string& bytes) {
    // Gets a signed URL for one file, PUTs the bytes to it, and builds the entry from the returned
    // id and key with the byte count actually sent; the URL is kept so a test can try to reuse it.
    const json::Value upload = dataOf(sendUnscoped("POST", "transfers/" + transferId + "/upload/generate-signed-url",
                                                   object({{"fileName", name}})));
    lastUploadURL = upload["url"];
    EXPECT_EQ(put(lastUploadURL, bytes).status, 200);
    return localFile(upload["id"], name, bytes.size(), upload["key"]);
  }

  json::Value initiate(const std::string& transferId) {
    return dataOf(sendUnscoped("POST", "transfers/" + transferId + "/upload/multipart/initiate",
                               object({{"fileName", "Big.bin"}})));
  }

  // Asks for a URL for part 1 only; the cancellation test uses this to show the request is
  // refused.
  HttpReply partURLs(const json::Value& upload) {
    return sendUnscoped("POST", "transfers/upload/multipart/urls",
                        object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]}, {"partNumbers", list({1})}}));
  }

  // Initiates a multipart upload, asks for one URL per part numbered from 1, PUTs each part and
  // records its ETag with its part number, then completes the upload with the summed size. For
  // parts abcd and def that is two parts with size 7.
  json::Value uploadInParts(const std::string& transferId, const std::vector<std::string>& parts) {
    const json::Value upload = initiate(transferId);
    std::vector<std::int64_t> numbers;
    for (std::size_t i = 0; i < parts.size(); ++i) numbers.push_back(static_cast<std::int64_t>(i + 1));
    const json::Value urls = dataOf(sendUnscoped(
        "POST", "transfers/upload/multipart/urls",
        object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]}, {"partNumbers", numbers}})));
    json::Value uploaded = json::Value::array();
    std::size_t size = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const HttpReply reply = put(urls[i]["uploadUrl"], parts[i]);
      // A missing ETag header is sent as an empty string.
      uploaded.push_back(object({{"ETag", header(reply, "ETag").value_or("")}, {"PartNumber", urls[i]["partNumber"]}}));
      size += parts[i].size();
    }
    dataOf(sendUnscoped("POST", "transfers/upload/multipart/complete",
                        object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]}, {"parts", uploaded},
                                {"name", "Big.bin"}, {"size", size}, {"fileId", upload["id"]}})));
    return localFile(upload["id"], "Big.bin", size, upload["key"]);
  }

  // Builds the entry with the four fields the completion checks against the Transfer's uploads:
  // file id, name, size and object key.
  static json::Value localFile(const json::Value& fileId, const std::string& name, std::size_t size,
                               const json::Value& key) {
    return object({{"fileId", fileId}, {"name", name}, {"size", size}, {"key", key}});
  }

  HttpReply complete(const std::string& transferId, const Ids& folderIds, const Ids& fileIds,
                     const json::Value& files) {
    return send("POST", "transfers/" + transferId + "/upload/complete",
                object({{"folderIds", folderIds}, {"fileIds", fileIds}, {"files", files}}));
  }

  // A completed Transfer holding folder d1.
  std::string completedTransfer() {
    const std::string id = newTransfer();
    dataOf(complete(id, {"d1"}, {}, json::Value::array()));
    return id;
  }

  HttpReply poll(const std::string& transferId, const json::Value& body = json::Value::object()) {
    return sendUnscoped("POST", "transfers/" + transferId, body);
  }

  // Polls once and reads transfer.zip_key from the data; each call counts as a poll toward zip
  // readiness.
  json::Value zipKeyOfPoll(const std::string& transferId) { return dataOf(poll(transferId))["transfer"]["zip_key"]; }

  HttpReply setOptions(const std::string& transferId, const json::Value& body) {
    return send("PATCH", "transfers/" + transferId, body);
  }

  std::string lastUploadURL;
};

TEST_F(TransferRoutesTest, UploadedFilesAndSyncedContentCompleteTheTransfer) {
  service.addFile("q1", "w1", "d1", "f1", "Notes.txt");
  // The Transfer keeps this declared size of 21, even though the uploads below add up to 18 bytes.
  const std::string id = newTransfer(21);
  const json::Value single = uploadWhole(id, "Plan.pdf", "hello world");
  json::Value multipart = uploadInParts(id, {"abcd", "def"});
  // relativePath is added only to the entry sent back at completion, so the recorded multipart
  // file has it and the whole upload has none.
  multipart["relativePath"] = "Album/Big.bin";
  EXPECT_EQ(service.uploadedObject(single["key"])->bytes, "hello world");
  EXPECT_EQ(service.uploadedObject(multipart["key"])->bytes, "abcddef");
  // Completing the multipart upload also closes it in the service.
  EXPECT_TRUE(service.openMultipartUploads().empty());

  // An id the user cannot reach is left out rather than refused.
  const json::Value dto = dataOf(complete(id, {"d1", "no-such-folder"}, {"f1"}, list({single, multipart})));
  EXPECT_EQ(dto["id"], id);
  // No zip exists at completion; a zip key appears only through later polls.
  EXPECT_TRUE(dto["zip_key"].is_null());
  EXPECT_TRUE(dto["url_zip"].is_null());
  EXPECT_TRUE(dto["created_at"].is_string());
  EXPECT_TRUE(dto["expired_at"].is_string());
  // The timestamps are ISO text, so comparing the strings orders them by time.
  EXPECT_LT(dto["created_at"].get<std::string>(), dto["expired_at"].get<std::string>());

  const auto transfer = service.transfer(id);
  ASSERT_TRUE(transfer);
  EXPECT_EQ(transfer->state, FakeTransfer::State::completed);
  EXPECT_EQ(transfer->quivelId, "q1");
  EXPECT_EQ(transfer->size, 21);
  // no-such-folder is absent from the recorded folders, which confirms that it was dropped
  // silently.
  EXPECT_EQ(transfer->folderIds, Ids{"d1"});
  EXPECT_EQ(transfer->fileIds, Ids{"f1"});
  ASSERT_EQ(transfer->files.size(), 2u);
  EXPECT_EQ(transfer->files[0].fileId, single["fileId"]);
  EXPECT_EQ(transfer->files[0].relativePath, std::nullopt);
  EXPECT_EQ(transfer->files[1].size, 7);
  EXPECT_EQ(transfer->files[1].relativePath, "Album/Big.bin");

  // A completion sent again after a lost answer gets the same Transfer; nothing is added.
  EXPECT_EQ(dataOf(complete(id, {}, {}, json::Value::array())), dto);
  EXPECT_EQ(service.transfer(id)->files.size(), 2u);
  // Uploaded local files never become the quivel's content, and their URLs cannot replace them.
  EXPECT_EQ(events(), std::vector<std::string>{"file f1 created"});
  // The signed URL stops working once the Transfer completes, and the stored bytes below are
  // unchanged.
  EXPECT_EQ(errorCode(put(lastUploadURL, "replaced"), 404), "NO_SUCH_UPLOAD");
  EXPECT_EQ(service.uploadedObject(single["key"])->bytes, "hello world");
  // A new signed URL is refused with 409 because the Transfer no longer takes uploads.
  EXPECT_EQ(sendUnscoped("POST", "transfers/" + id + "/upload/generate-signed-url", object({{"fileName", "Late.txt"}}))
                .status,
            409);
}

TEST_F(TransferRoutesTest, CompletionNamesOnlyWhatTheTransferReceived) {
  const std::string id = newTransfer();
  const json::Value good = uploadWhole(id, "A.txt", "abc");
  const json::Value otherTransfers = uploadWhole(newTransfer(), "B.txt", "xyz");
  const json::Value neverPut = dataOf(
      sendUnscoped("POST", "transfers/" + id + "/upload/generate-signed-url", object({{"fileName", "C.txt"}})));
  // An upload made through the files route rather than through this Transfer, used to show that
  // completion accepts only the Transfer's own uploads.
  const json::Value writeBack =
      dataOf(send("POST", "files/generate-upload-url", object({{"name", "D.txt"}, {"size", 3}, {"folderId", "d1"}})));
  ASSERT_EQ(put(writeBack["uploadUrl"], "abc").status, 200);
  const json::Value unfinished = initiate(id);
  // Copies of the good entry with one field changed: size 4 instead of 3, and a key that belongs
  // to the other Transfer's upload.
  json::Value otherSize = good;
  otherSize["size"] = 4;
  json::Value otherKey = good;
  otherKey["key"] = otherTransfers["key"];

  struct Case {
    const char* name;
    json::Value file;
  };
  const Case cases[] = {
      {"another Transfer's upload", otherTransfers},
      {"URL handed out, nothing uploaded", localFile(neverPut["id"], "C.txt", 0, neverPut["key"])},
      {"multipart upload never completed", localFile(unfinished["id"], "Big.bin", 0, unfinished["key"])},
      {"a write-back upload", localFile(writeBack["fileId"], "D.txt", 3, writeBack["key"])},
      {"size differs", otherSize},
      {"key of another file", otherKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each completion pairs the good entry with one bad one, so the whole completion is refused
    // even though one file is valid.
    EXPECT_EQ(errorCode(complete(id, {"d1"}, {}, list({good, c.file})), 409), "TRANSFER_SOURCE_FILES_UNAVAILABLE");
  }

  service.addFolder("q1", "w1", std::nullopt, "hidden", "Hidden");
  service.revokeAccess("q1", "hidden");
  // Neither named folder is reachable, and d1 is a folder passed as a file id, so no content
  // remains. The Transfer stays open, and the last completion, with only the good upload,
  // succeeds.
  EXPECT_EQ(errorCode(complete(id, {"hidden", "unknown"}, {"d1"}, json::Value::array()), 409),
            "TRANSFER_NO_ACCESSIBLE_CONTENT");
  EXPECT_EQ(service.transfer(id)->state, FakeTransfer::State::open);
  EXPECT_EQ(dataOf(complete(id, {}, {}, list({good})))["id"], id);
}

TEST_F(TransferRoutesTest, ZipIsReadyOnTheConfiguredPollAfterCompletion) {
  const std::string byDefault = completedTransfer();
  EXPECT_TRUE(zipKeyOfPoll(byDefault).is_string());

  // With three, the zip appears on the third poll after completion: the first two polls return
  // null and the third returns a key.
  service.setZipReadyAfterPolls(3);
  const std::string id = newTransfer();
  EXPECT_TRUE(zipKeyOfPoll(id).is_null());  // polls before completion do not count
  dataOf(complete(id, {"d1"}, {}, json::Value::array()));
  EXPECT_TRUE(zipKeyOfPoll(id).is_null());
  // A poll with a password body still counts; this is the second poll after completion.
  EXPECT_TRUE(dataOf(poll(id, object({{"password", "secret"}})))["transfer"]["zip_key"].is_null());
  const json::Value ready = dataOf(poll(id))["transfer"];
  EXPECT_TRUE(ready["zip_key"].is_string());
  EXPECT_EQ(ready["id"], id);
  EXPECT_EQ(zipKeyOfPoll(id), ready["zip_key"]);
  // Five polls in all: one before completion, which does not count toward readiness, and four
  // after it.
  EXPECT_EQ(service.transfer(id)->polls, 5);
}

TEST_F(TransferRoutesTest, PollsOfAFailedZipOrAnUnreachableTransferAnswer404) {
  const std::string id = completedTransfer();
  // A failed zip answers 404 on every poll, not only on the first.
  service.failZip(id);
  expectErrorBody(poll(id), 404, "Not Found");
  expectErrorBody(poll(id), 404, "Not Found");
  expectErrorBody(poll("transfer-999"), 404, "Not Found");

  // Another user's Transfer is as unknown as a missing one, for every request that names no quivel.
  service.addQuivel("u2", "q3", "Theirs", "theirs");
  const std::string theirs = completedTransfer();
  const std::string otherToken = service.signIn("u2").accessToken;
  // The Transfers were created by the fixture's user and are requested here with u2's token; each
  // route answers 404, not 403.
  EXPECT_EQ(sendUnscoped("POST", "transfers/" + theirs, json::Value::object(), otherToken).status, 404);
  EXPECT_EQ(sendUnscoped("DELETE", "transfers/" + theirs + "/upload/cancel", json::Value::object(), otherToken).status,
            404);
  const std::string open = newTransfer();
  EXPECT_EQ(sendUnscoped("POST", "transfers/" + open + "/upload/generate-signed-url", object({{"fileName", "x"}}),
                         otherToken)
                .status,
            404);
  const json::Value upload = initiate(open);
  EXPECT_EQ(sendUnscoped("POST", "transfers/upload/multipart/abort",
                         object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]}}), otherToken)
                .status,
            404);
  // The refused abort left the upload open.
  EXPECT_EQ(service.openMultipartUploads().size(), 1u);
  // This Transfer would answer 404, yet a bad token gets 401, so the token is checked before the
  // Transfer is looked up.
  EXPECT_EQ(sendUnscoped("POST", "transfers/" + id, json::Value::object(), "not-a-token").status, 401);
}

TEST_F(TransferRoutesTest, OptionsFollowTheQuivelsPlan) {
  struct Case {
    const char* name;
    bool protection;
    bool expiration;
    json::Value body;
    long status;
    const char* code;
  };
  // Each row sets the plan, checks that plans/actual reports it, then sets options on a fresh
  // completed Transfer. With both flags on, zero days and an empty password are still refused as
  // bad input, not as plan limits.
  const Case cases[] = {
      {"password allowed", true, false, object({{"password", "pw"}}), 200, ""},
      {"password forbidden", false, true, object({{"password", "pw"}}), 403, "TRANSFER_PLAN_FORBIDS_PASSWORD"},
      {"expiry allowed", false, true, object({{"expiredDays", 3}}), 200, ""},
      {"expiry forbidden", true, false, object({{"expiredDays", 3}}), 403, "TRANSFER_PLAN_FORBIDS_CUSTOM_EXPIRATION"},
      {"nothing to set", false, false, json::Value::object(), 200, ""},
      {"no days", true, true, object({{"expiredDays", 0}}), 400, ""},
      {"empty password", true, true, object({{"password", ""}}), 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.setTransferPlan("q1", c.protection, c.expiration);
    const auto plan = json::decodeBytes<APIEnvelope<PlanActualDTO>>(get("plans/actual").body).data.value().plan;
    EXPECT_EQ(plan, (PlanDTO{c.protection, c.expiration}));
    const std::string id = completedTransfer();
    EXPECT_EQ(errorCode(setOptions(id, c.body), c.status), c.code);
    // A refused request must leave both options unset.
    if (c.status != 200) {
      EXPECT_EQ(service.transfer(id)->password, std::nullopt);
      EXPECT_EQ(service.transfer(id)->expiredDays, std::nullopt);
    }
  }

  service.setTransferPlan("q1", true, true);
  const std::string id = completedTransfer();
  const std::string created = dataOf(poll(id))["transfer"]["created_at"];
  dataOf(setOptions(id, object({{"password", "first"}, {"expiredDays", 2}})), 200);
  // Expiry can be changed only once, while the password can still change afterwards, as the next
  // call shows.
  EXPECT_EQ(errorCode(setOptions(id, object({{"expiredDays", 5}})), 409), "TRANSFER_EXPIRATION_ALREADY_MODIFIED");
  dataOf(setOptions(id, object({{"password", "second"}})), 200);
  const auto transfer = service.transfer(id);
  EXPECT_EQ(transfer->password, "second");
  EXPECT_EQ(transfer->expiredDays, 2);
  const std::string expiry = dataOf(poll(id))["transfer"]["expired_at"];
  // The expiry's date is two days after the fixed creation time, and its time-of-day part equals
  // that of the creation stamp.
  EXPECT_EQ(expiry.substr(0, 10), "2026-03-03");
  EXPECT_EQ(expiry.substr(10), created.substr(10));
}

TEST_F(TransferRoutesTest, CancelledTransferTakesNoMoreUploads) {
  const std::string id = newTransfer();
  const json::Value early = dataOf(
      sendUnscoped("POST", "transfers/" + id + "/upload/generate-signed-url", object({{"fileName", "A.txt"}})));
  const json::Value upload = initiate(id);

  // Cancelling succeeds once with an empty data object; a second cancel is answered 409.
  EXPECT_EQ(dataOf(sendUnscoped("DELETE", "transfers/" + id + "/upload/cancel", json::Value::object()), 200),
            json::Value::object());
  EXPECT_EQ(errorCode(sendUnscoped("DELETE", "transfers/" + id + "/upload/cancel", json::Value::object()), 409),
            "TRANSFER_UPLOAD_ALREADY_CANCELLED");
  EXPECT_EQ(service.transfer(id)->state, FakeTransfer::State::cancelled);

  struct Case {
    const char* name;
    HttpReply reply;
  };
  // Each reply is taken here, after the cancel; this includes a PUT to a URL handed out before it.
  const Case cases[] = {
      {"signed URL", sendUnscoped("POST", "transfers/" + id + "/upload/generate-signed-url",
                                  object({{"fileName", "B.txt"}}))},
      {"initiate", sendUnscoped("POST", "transfers/" + id + "/upload/multipart/initiate",
                                object({{"fileName", "B.txt"}}))},
      {"PUT to a URL handed out before", put(early["url"], "abc")},
      {"part URLs", partURLs(upload)},
      {"completion", complete(id, {"d1"}, {}, json::Value::array())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorCode(c.reply, 409), "TRANSFER_UPLOAD_CANCELLED");
  }
  // The refused PUT stored nothing under that key.
  EXPECT_FALSE(service.uploadedObject(early["key"]));

  // The client still cleans up the upload it had started.
  EXPECT_EQ(sendUnscoped("POST", "transfers/upload/multipart/abort",
                         object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]}}))
                .status,
            201);
  EXPECT_TRUE(service.openMultipartUploads().empty());
}

TEST_F(TransferRoutesTest, HistoryListsCompletedTransfersNewestFirst) {
  // Four past Transfers plus the two completed here make a total of six; the Transfer that is
  // never completed is left out.
  service.addPastTransfers("q1", 4);
  const std::string newest = completedTransfer();
  newTransfer();  // never completed: not history
  const std::string expired = completedTransfer();
  EXPECT_EQ(dataOf(send("DELETE", "transfers/" + expired, json::Value::object()), 200), json::Value::object());
  // Deleting a completed Transfer marks it expired, and it still appears in history.
  EXPECT_EQ(service.transfer(expired)->state, FakeTransfer::State::expired);

  auto page = [&](const std::string& query) { return json::parse(get("transfers", query).body); };
  const json::Value first = page("page=1&limit=4");
  ASSERT_EQ(first["data"].size(), 4u);
  EXPECT_TRUE(first["metadata"]["total"].is_number());
  EXPECT_EQ(first["metadata"]["total"], 6);
  // expired was completed last, so it heads the list ahead of newest.
  EXPECT_EQ(first["data"][0]["transfer"]["id"], expired);
  EXPECT_EQ(first["data"][1]["transfer"]["id"], newest);
  EXPECT_EQ(first["data"][1]["folders_count"], 1);
  EXPECT_EQ(first["data"][1]["files_count"], 0);
  EXPECT_EQ(first["data"][1]["view_count"], 0);
  EXPECT_EQ(first["data"][1]["download_count"], 0);
  EXPECT_GT(first["data"][1]["transfer"]["created_at"], first["data"][2]["transfer"]["created_at"]);

  const json::Value second = page("page=2&limit=4");
  ASSERT_EQ(second["data"].size(), 2u);
  EXPECT_EQ(second["metadata"]["total"], 6);
  EXPECT_NE(second["data"][0]["transfer"]["id"], second["data"][1]["transfer"]["id"]);
  EXPECT_TRUE(page("page=3&limit=4")["data"].empty());
  // Page and limit at the largest unsigned 64-bit value must give an empty page rather than
  // overflow or an error.
  EXPECT_TRUE(page("page=18446744073709551615&limit=18446744073709551615")["data"].empty());

  // A page of zero, a negative limit, a non-number and a fraction are each refused with 400.
  for (const char* query : {"page=0&limit=4", "page=1&limit=-1", "page=x&limit=4", "page=1&limit=1.5"}) {
    SCOPED_TRACE(query);
    expectErrorBody(get("transfers", query), 400, "Bad Request");
  }
}

TEST_F(TransferRoutesTest, SizeLimitAndQuotaRefuseNewTransfers) {
  // The limit is inclusive, so 100 bytes pass and 101 get 413; the quota allows two Transfers per
  // quivel.
  service.setTransferSizeLimit(100);
  service.setTransferQuota(2);
  service.addQuivel("u1", "q3", "Second", "second");

  struct Case {
    const char* name;
    const char* quivelId;
    std::int64_t size;
    long status;
    const char* code;
  };
  // The rows run in order and share state: the Transfers of 100 and 1 bytes fill q1's quota of
  // two, so the fourth row is refused, while q3 is counted separately.
  const Case cases[] = {
      {"above the size limit", "q1", 101, 413, "TRANSFER_SIZE_EXCEEDED"},
      {"at the size limit", "q1", 100, 201, ""},
      {"within the quota", "q1", 1, 201, ""},
      {"beyond the quota", "q1", 1, 403, "TRANSFER_QUOTA_EXCEEDED"},
      {"another quivel's quota", "q3", 1, 201, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorCode(send("POST", "transfers/generate-id", object({{"size", c.size}}), c.quivelId), c.status),
              c.code);
  }

  // nullopt removes both limits, so a 1000-byte Transfer is accepted again.
  service.setTransferQuota(std::nullopt);
  service.setTransferSizeLimit(std::nullopt);
  EXPECT_EQ(send("POST", "transfers/generate-id", object({{"size", 1000}})).status, 201);
}

// The demo program's Transfers are stamped now and live their days, so they show as recent;
// the tests' service keeps its fixed start.
TEST_F(TransferRoutesTest, TheDemoServiceStampsTransfersWithTheWallClock) {
  const json::Value fixed = dataOf(complete(newTransfer(), {"d1"}, {}, json::Value::array()));
  // The tests' service stamps Transfers with its fixed start time; rfind at position 0 checks that
  // prefix.
  EXPECT_EQ(fixed["created_at"].get<std::string>().rfind("2026-03-01T09:00:00.", 0), 0u) << fixed.dump();

  // Switches the service to the demo account and replaces the fixture's token with the demo
  // user's, so later sends act as that user.
  serveDemo(service);
  accessToken = service.signIn("demo").accessToken;
  // Truncated to milliseconds, the precision of the stamps, so sub-millisecond digits cannot push
  // the lower bound past the stamp.
  auto wallNow = [] { return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()); };
  auto sendDemo = [&] {
    const json::Value id = dataOf(send("POST", "transfers/generate-id", object({{"size", 10}}), "demo-quivel"));
    return dataOf(send("POST", "transfers/" + id.get<std::string>() + "/upload/complete",
                       object({{"folderIds", list({"demo-folder"})}, {"fileIds", json::Value::array()},
                               {"files", json::Value::array()}}),
                       "demo-quivel"));
  };
  const std::string before = isoText(wallNow());
  const json::Value sent = sendDemo();
  // Changes faster than one a millisecond run a few ahead of the wall clock.
  const std::string soon = isoText(wallNow() + std::chrono::seconds{1});
  const std::string created = sent["created_at"], expires = sent["expired_at"];
  EXPECT_LE(before, created);
  EXPECT_LE(created, soon);
  // An expiry more than six days ahead shows that the demo Transfer lives its full seven days.
  EXPECT_GT(expires, isoText(wallNow() + std::chrono::days{6})) << "lives its seven days";
  // Stamps still only grow.
  EXPECT_LT(created, sendDemo()["created_at"].get<std::string>());
}

}  // namespace
}  // namespace orvane::testing
