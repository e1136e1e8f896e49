/*
 * Tests the fake service's upload routes over HTTP: signed single upload URLs, PUTting bytes to
 * them, turning an upload into a file with files/regular, and the multipart initiate, part URLs,
 * complete and abort sequence. Requests go through WriteFixture's send and put, so each carries
 * its bearer token and quivel id. Each test checks both the HTTP answers and the service's own
 * state: uploaded objects, versions, open multipart uploads, and the feed since the fixture's
 * start cursor. Multipart tests must initiate first, then ask for part URLs and PUT parts, and
 * only then complete or abort.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "WriteFixture.h"

namespace orvane::testing {
namespace {

using Lines = std::vector<std::string>;

class UploadRoutesTest : public WriteFixture {
 protected:
  // Mints a single upload URL for a file in folder d1. The returned data's uploadUrl, key and
  // fileId are what later PUTs and files/regular requests feed back.
  json::Value uploadURL(const std::string& name, std::int64_t size) {
    return dataOf(send("POST", "files/generate-upload-url", object({{"name", name}, {"size", size}, {"folderId", "d1"}})));
  }

  // Starts a multipart upload without a folder. Its uploadId, key and fileId identify the upload
  // to partURLs, complete and abort.
  json::Value initiate(std::int64_t size) {
    return dataOf(send("POST", "files/multipart/initiate", object({{"name", "Big.bin"}, {"size", size}})));
  }

  // Part number to URL, for the parts asked in that order.
  json::Value partURLs(const json::Value& upload, std::vector<std::int64_t> parts) {
    return dataOf(send("POST", "files/multipart/urls",
                       object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]}, {"partNumbers", parts}})));
  }

  // Returns the raw reply rather than its data, so tests can read refusal codes. The file is
  // placed straight in workspace w1 because no folderId is sent.
  HttpReply complete(const json::Value& upload, const json::Value& parts, std::int64_t size) {
    return send("POST", "files/multipart/complete",
                object({{"fileId", upload["fileId"]}, {"uploadId", upload["uploadId"]}, {"key", upload["key"]},
                        {"name", "Big.bin"}, {"size", size}, {"parts", parts}, {"workspaceId", "w1"}}));
  }

  // One entry of the parts array that complete sends, with the member names the route reads.
  static json::Value part(const std::string& eTag, std::int64_t number) {
    return object({{"ETag", eTag}, {"PartNumber", number}});
  }
};

// The untouched URL is PUT only at the end, so the check before it shows that no refused attempt
// stored an object under the key.
TEST_F(UploadRoutesTest, UploadURLsCarryASignatureThatThePutMustKeep) {
  const std::string url = uploadURL("Plan.pdf", 5)["uploadUrl"];
  ASSERT_TRUE(url.starts_with(service.origin() + "/upload/")) << url;
  // Index of the first signature character, just past the four characters of "sig=".
  const auto sig = url.find("sig=") + 4;

  struct Case {
    const char* name;
    std::string url;
    const char* code;
  };
  std::string flipped = url;
  // Changing one character keeps the signature's length and form, so only its value can fail to
  // match.
  flipped[sig] = flipped[sig] == '0' ? '1' : '0';
  std::string laterExpiry = url;
  // Prefixes a 9 to the expiry value, which moves the expiry later while the signature stays as
  // minted.
  laterExpiry.insert(url.find("expires=") + 8, "9");
  // Dropping the signature yields ACCESS_DENIED, while every altered URL that still has a
  // signature yields SIGNATURE_DOES_NOT_MATCH. The substring ends at sig - 5, which removes "sig="
  // and the separator character before it.
  const Case cases[] = {
      {"signature altered", flipped, "SIGNATURE_DOES_NOT_MATCH"},
      {"signature missing", url.substr(0, sig - 5), "ACCESS_DENIED"},
      {"expiry moved", laterExpiry, "SIGNATURE_DOES_NOT_MATCH"},
      {"made a part URL", url + "&part=1", "SIGNATURE_DOES_NOT_MATCH"},
      {"other key", service.origin() + "/upload/objects/999" + url.substr(url.find('?')), "SIGNATURE_DOES_NOT_MATCH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorCode(put(c.url, "bytes"), 403), c.code);
  }

  // A zero lifetime makes the URL minted next already expired by the time it is PUT.
  service.setUploadURLLifetime(std::chrono::seconds(0));
  const std::string expired = uploadURL("Late.pdf", 5)["uploadUrl"];
  EXPECT_EQ(errorCode(put(expired, "bytes"), 403), "REQUEST_EXPIRED");

  // The key is the path after "/upload/" (8 characters) up to the '?' that starts the query.
  const std::string key = url.substr(url.find("/upload/") + 8, url.find('?') - url.find("/upload/") - 8);
  EXPECT_FALSE(service.uploadedObject(key));
  EXPECT_EQ(put(url, "bytes").status, 200);
  EXPECT_EQ(service.uploadedObject(key)->bytes, "bytes");
}

// The PUT answers the quoted lowercase SHA-256 hex of the body as its ETag, while the stored
// version keeps that hex unquoted. The file's workspace w1 follows from folder d1, since the
// request names only the folder.
TEST_F(UploadRoutesTest, SingleUploadBecomesAFileWithItsFirstVersion) {
  const json::Value upload = uploadURL("Plan.pdf", 11);
  const HttpReply stored = put(upload["uploadUrl"], "hello world");
  EXPECT_EQ(stored.status, 200);
  EXPECT_EQ(header(stored, "ETag"), "\"" + sha256Hex("hello world") + "\"");

  const json::Value request = object({{"fileId", upload["fileId"]}, {"name", "Plan.pdf"}, {"size", 11},
                                      {"key", upload["key"]}, {"folderId", "d1"}});
  const auto file = json::decode<FileDTO>(dataOf(send("POST", "files/regular", request)));
  EXPECT_EQ(file.id, upload["fileId"]);
  EXPECT_EQ(file.name, "Plan.pdf");
  EXPECT_EQ(file.extension, "pdf");
  EXPECT_EQ(file.size, 11);
  EXPECT_EQ(file.key, upload["key"]);
  EXPECT_EQ(file.workspaceId, "w1");
  EXPECT_EQ(file.folderId, "d1");

  const auto versions = service.versions(file.id);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(file.activeVersionId, versions[0].id);
  EXPECT_EQ(versions[0].eTag, sha256Hex("hello world"));
  EXPECT_EQ(service.versionContent(file.id, versions[0].id)->bytes, "hello world");

  const auto feed = changes(start).events;
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(feed[0].entityId, file.id);
  EXPECT_EQ(feed[0].event, "created");
  EXPECT_EQ(feed[0].asFile()->activeVersionId, file.activeVersionId);

  // Asked again, as after a lost answer: the same file comes back, and nothing new is made.
  EXPECT_EQ(dataOf(send("POST", "files/regular", request))["id"], file.id);
  // Still one created event after the repeated request.
  EXPECT_EQ(events(), (Lines{"file " + file.id + " created"}));
}

// The order matters. UPLOAD_MISSING can only be seen before the PUT, and the size, id, identity
// and parent refusals come after it. None of them creates a file or a feed event.
TEST_F(UploadRoutesTest, FileCreationNeedsTheMatchingUpload) {
  const json::Value upload = uploadURL("Plan.pdf", 3);
  auto request = [&](json::Value fileId, json::Value key, std::int64_t size) {
    return object({{"fileId", fileId}, {"name", "Plan.pdf"}, {"size", size}, {"key", key}, {"workspaceId", "w1"}});
  };
  EXPECT_EQ(errorCode(send("POST", "files/regular", request(upload["fileId"], upload["key"], 3)), 400),
            "UPLOAD_MISSING");
  ASSERT_EQ(put(upload["uploadUrl"], "abc").status, 200);
  EXPECT_EQ(errorCode(send("POST", "files/regular", request(upload["fileId"], upload["key"], 4)), 400), "SIZE_MISMATCH");
  EXPECT_EQ(errorCode(send("POST", "files/regular", request("file-x", upload["key"], 3)), 404), "NO_SUCH_UPLOAD");
  // The same valid body sent under quivel id q2 is forbidden.
  EXPECT_EQ(send("POST", "files/regular", request(upload["fileId"], upload["key"], 3), "q2").status, 403);
  // A request naming both workspaceId and folderId is refused.
  json::Value bothParents = request(upload["fileId"], upload["key"], 3);
  bothParents["folderId"] = "d1";
  EXPECT_EQ(send("POST", "files/regular", bothParents).status, 400);
  EXPECT_TRUE(events().empty());

  // An empty file arrives without a body at all.
  const json::Value empty = uploadURL("Empty.txt", 0);
  EXPECT_EQ(put(empty["uploadUrl"], "").status, 200);
  EXPECT_EQ(dataOf(send("POST", "files/regular", request(empty["fileId"], empty["key"], 0)))["size"], 0);
}

// Part URLs come back in the order asked, here 2 then 1, and parts may be PUT in any order.
// Complete then needs them listed ascending, each with its own ETag, and a size equal to their
// sum: 4 + 3 = 7.
TEST_F(UploadRoutesTest, MultipartPartsAnswerETagsAndCompleteChecksThem) {
  const json::Value upload = initiate(7);
  const json::Value urls = partURLs(upload, {2, 1});
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0]["partNumber"], 2);
  EXPECT_EQ(urls[1]["partNumber"], 1);

  const HttpReply second = put(urls[0]["uploadUrl"], "def");
  const HttpReply first = put(urls[1]["uploadUrl"], "abcd");
  EXPECT_EQ(header(first, "ETag"), "\"" + sha256Hex("abcd") + "\"");
  EXPECT_EQ(header(second, "ETag"), "\"" + sha256Hex("def") + "\"");
  const std::string eTag1 = sha256Hex("abcd");
  const std::string eTag2 = sha256Hex("def");

  struct Refusal {
    const char* name;
    json::Value parts;
    std::int64_t size;
    const char* code;
  };
  // Listing part 2 before part 1, repeating part 1's ETag, or naming a part that was never
  // uploaded all give INVALID_PART. Sizes that don't sum correctly give SIZE_MISMATCH.
  const Refusal refusals[] = {
      {"wrong ETag", {part(eTag1, 1), part(eTag1, 2)}, 7, "INVALID_PART"},
      {"descending", {part(eTag2, 2), part(eTag1, 1)}, 7, "INVALID_PART"},
      {"part never uploaded", {part(eTag1, 1), part(eTag2, 2), part(eTag2, 3)}, 7, "INVALID_PART"},
      {"size differs", {part(eTag1, 1), part(eTag2, 2)}, 8, "SIZE_MISMATCH"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(errorCode(complete(upload, r.parts, r.size), 400), r.code);
  }
  // Refused completes leave the upload open, so the valid complete below still succeeds.
  EXPECT_EQ(service.openMultipartUploads().size(), 1u);

  // Quoted, as the part upload answered them, or not.
  const auto file =
      json::decode<FileDTO>(dataOf(complete(upload, {part("\"" + eTag1 + "\"", 1), part(eTag2, 2)}, 7)));
  EXPECT_EQ(file.id, upload["fileId"]);
  EXPECT_EQ(file.folderId, std::nullopt);
  EXPECT_EQ(file.size, 7);
  // Content is joined in part-number order, abcd then def, and its ETag ends in "-2" for two
  // parts.
  const auto assembled = service.versionContent(file.id, file.activeVersionId.value());
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->bytes, "abcddef");
  EXPECT_TRUE(assembled->eTag.ends_with("-2"));
  // A completed upload is closed: it leaves the open list, and a PUT to one of its part URLs
  // answers 404.
  EXPECT_TRUE(service.openMultipartUploads().empty());
  EXPECT_EQ(events(), (Lines{"file " + file.id + " created"}));
  EXPECT_EQ(put(urls[1]["uploadUrl"], "late").status, 404);
}

// Abort answers 201. After it, a second abort, a part PUT, complete and a part URL request all
// answer 404, and no file event is emitted.
TEST_F(UploadRoutesTest, AbortEndsTheUpload) {
  const json::Value upload = initiate(4);
  const std::string partURL = partURLs(upload, {1})[0]["uploadUrl"];
  ASSERT_EQ(put(partURL, "abcd").status, 200);

  const json::Value abort = object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]}});
  EXPECT_EQ(send("POST", "files/multipart/abort", abort).status, 201);
  EXPECT_TRUE(service.openMultipartUploads().empty());
  EXPECT_EQ(errorCode(send("POST", "files/multipart/abort", abort), 404), "NO_SUCH_UPLOAD");
  EXPECT_EQ(errorCode(put(partURL, "abcd"), 404), "NO_SUCH_UPLOAD");
  // list() makes the parts a JSON array even though it holds one element.
  EXPECT_EQ(errorCode(complete(upload, list({part(sha256Hex("abcd"), 1)}), 4), 404), "NO_SUCH_UPLOAD");
  EXPECT_EQ(send("POST", "files/multipart/urls",
                 object({{"uploadId", upload["uploadId"]}, {"key", upload["key"]}, {"partNumbers", list({1})}}))
                .status,
            404);
  EXPECT_TRUE(events().empty());
}

// omitNextPartETag strips the header from only the next part reply. The part is stored anyway, and
// the following PUT carries the ETag again.
TEST_F(UploadRoutesTest, PartAnsweredWithoutETagIsStoredAllTheSame) {
  const json::Value upload = initiate(6);
  const json::Value urls = partURLs(upload, {1, 2});
  service.omitNextPartETag();

  const HttpReply bare = put(urls[0]["uploadUrl"], "abc");
  EXPECT_EQ(bare.status, 200);
  EXPECT_FALSE(header(bare, "ETag"));
  EXPECT_EQ(service.uploadedPart(upload["key"], 1)->bytes, "abc");
  EXPECT_TRUE(header(put(urls[1]["uploadUrl"], "def"), "ETag"));
}

TEST_F(UploadRoutesTest, LargeBodiesStreamAndMayBeDiscarded) {
  // 8 << 20 is 8,388,608 bytes. Each byte is derived from its index, so a dropped or shifted chunk
  // would fail the comparison.
  std::string large(8 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7919 % 251);

  const json::Value kept = uploadURL("Kept.bin", static_cast<std::int64_t>(large.size()));
  ASSERT_EQ(put(kept["uploadUrl"], large).status, 200);
  EXPECT_EQ(service.uploadedObject(kept["key"])->bytes, large);

  // With byte keeping off, the object keeps the size and the ETag computed from the streamed body
  // but holds no bytes.
  service.setKeepUploadBytes(false);
  const json::Value discarded = uploadURL("Dropped.bin", static_cast<std::int64_t>(large.size()));
  const HttpReply reply = put(discarded["uploadUrl"], large);
  EXPECT_EQ(header(reply, "ETag"), "\"" + sha256Hex(large) + "\"");
  const auto object = service.uploadedObject(discarded["key"]);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->size, large.size());
  EXPECT_FALSE(object->bytes);
}

}  // namespace
}  // namespace orvane::testing
