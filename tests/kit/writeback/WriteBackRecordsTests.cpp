/*
 * Tests JSON decoding and encoding of the write-back request and answer records. Decoding cases
 * pair each malformed answer with the error kind it must raise. Encoding cases compare exact text,
 * so field order and left-out optionals are checked together. UploadedPart must round-trip and
 * compare on both of its fields.
 */
#include "kit/writeback/WriteBackRecords.h"

#include <gtest/gtest.h>

#include <functional>

#include "kit/client/AccountRecords.h"

namespace orvane {
namespace {

using Kind = json::DecodingError::Kind;

// The result is discarded so only whether and how decoding throws matters; each instantiation
// fills a function-pointer slot in the case table.
template <class T>
void decodeAs(const std::string& text) {
  (void)json::decodeBytes<T>(text);
}

// Unknown members are ignored. An absent required member is keyNotFound and null is valueNotFound.
// A wrong JSON type, digits in a string included, is typeMismatch, and a fraction for an integer
// is dataCorrupted. One bad element fails the whole list, UploadedPart's names match case exactly,
// and IgnoredPayload takes any JSON, even absent envelope data.
TEST(WriteBackRecords, DecodingFollowsThePresenceRules) {
  struct Case {
    const char* name;
    void (*decode)(const std::string&);
    std::string text;
    // nullopt means decoding must succeed.
    std::optional<Kind> failure;
  } cases[] = {
      {"upload url with unknown members", decodeAs<GenerateUploadUrlResponse>,
       R"({"uploadUrl":"https://s3/x","fileId":"f1","key":"k","expiresIn":60,"extra":null})", std::nullopt},
      {"upload url without key", decodeAs<GenerateUploadUrlResponse>, R"({"uploadUrl":"u","fileId":"f1"})",
       Kind::keyNotFound},
      {"upload url with null key", decodeAs<GenerateUploadUrlResponse>,
       R"({"uploadUrl":"u","fileId":"f1","key":null})", Kind::valueNotFound},
      {"upload url with numeric file id", decodeAs<GenerateUploadUrlResponse>,
       R"({"uploadUrl":"u","fileId":7,"key":"k"})", Kind::typeMismatch},
      {"upload url as an array", decodeAs<GenerateUploadUrlResponse>, "[]", Kind::typeMismatch},
      {"initiate", decodeAs<InitiateMultipartUploadResponse>, R"({"uploadId":"up","fileId":"f","key":"k"})",
       std::nullopt},
      {"initiate without upload id", decodeAs<InitiateMultipartUploadResponse>, R"({"fileId":"f","key":"k"})",
       Kind::keyNotFound},
      {"version upload url", decodeAs<GenerateVersionUploadUrlResponse>,
       R"({"uploadUrl":"u","fileVersionId":"v","key":"k"})", std::nullopt},
      {"version upload url with boolean version id", decodeAs<GenerateVersionUploadUrlResponse>,
       R"({"uploadUrl":"u","fileVersionId":true,"key":"k"})", Kind::typeMismatch},
      {"part url", decodeAs<PartUploadURL>, R"({"partNumber":2,"uploadUrl":"u"})", std::nullopt},
      {"part number as digits in a string", decodeAs<PartUploadURL>, R"({"partNumber":"2","uploadUrl":"u"})",
       Kind::typeMismatch},
      {"part number with a fraction", decodeAs<PartUploadURL>, R"({"partNumber":2.5,"uploadUrl":"u"})",
       Kind::dataCorrupted},
      {"part number as a boolean", decodeAs<PartUploadURL>, R"({"partNumber":true,"uploadUrl":"u"})",
       Kind::typeMismatch},
      {"part url list with one bad element", decodeAs<std::vector<PartUploadURL>>,
       R"([{"partNumber":1,"uploadUrl":"u"},{"partNumber":2}])", Kind::keyNotFound},
      {"uploaded part", decodeAs<UploadedPart>, R"({"ETag":"e","PartNumber":1})", std::nullopt},
      {"uploaded part with lower-case etag", decodeAs<UploadedPart>, R"({"etag":"e","PartNumber":1})",
       Kind::keyNotFound},
      {"uploaded part with camel-case part number", decodeAs<UploadedPart>, R"({"ETag":"e","partNumber":1})",
       Kind::keyNotFound},
      {"version", decodeAs<FileVersionDTO>, R"({"id":"v1","size":3,"created_at":"2026-01-01T00:00:00Z"})",
       std::nullopt},
      {"version without id", decodeAs<FileVersionDTO>, R"({"size":3})", Kind::keyNotFound},
      {"version list", decodeAs<std::vector<FileVersionDTO>>, R"([{"id":"v1"},{"id":"v2"}])", std::nullopt},
      {"ignored object", decodeAs<IgnoredPayload>, "{}", std::nullopt},
      {"ignored array", decodeAs<IgnoredPayload>, "[]", std::nullopt},
      {"ignored boolean", decodeAs<IgnoredPayload>, "false", std::nullopt},
      {"ignored number", decodeAs<IgnoredPayload>, "-1.5", std::nullopt},
      {"ignored string", decodeAs<IgnoredPayload>, R"("done")", std::nullopt},
      {"ignored data of any kind in an envelope", decodeAs<APIEnvelope<IgnoredPayload>>,
       R"({"message":"ok","data":[{"id":1},"x",null]})", std::nullopt},
      {"ignored null data in an envelope", decodeAs<APIEnvelope<IgnoredPayload>>, R"({"data":null})",
       std::nullopt},
      {"ignored missing data in an envelope", decodeAs<APIEnvelope<IgnoredPayload>>, R"({})", std::nullopt},
  };
  // A success must meet an empty failure, and a throw must carry the expected kind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.decode(c.text);
      EXPECT_FALSE(c.failure) << "decoded";
    } catch (const json::DecodingError& e) {
      ASSERT_TRUE(c.failure) << e.what();
      EXPECT_EQ(e.kind, *c.failure) << e.what();
    }
  }
}

TEST(WriteBackRecords, AnswersKeepTheirValues) {
  // Values come through unchanged, the URL's query included.
  const auto upload = json::decodeBytes<GenerateUploadUrlResponse>(
      R"({"key":"k/1","fileId":"f1","uploadUrl":"https://s3.example/b?X-Amz-Signature=s"})");
  EXPECT_EQ(upload.uploadUrl, "https://s3.example/b?X-Amz-Signature=s");
  EXPECT_EQ(upload.fileId, "f1");
  EXPECT_EQ(upload.key, "k/1");

  // The list keeps the order sent, not part-number order.
  const auto urls = json::decodeBytes<std::vector<PartUploadURL>>(
      R"([{"partNumber":2,"uploadUrl":"u2"},{"partNumber":1,"uploadUrl":"u1"}])");
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0].partNumber, 2);
  EXPECT_EQ(urls[0].uploadUrl, "u2");
  EXPECT_EQ(urls[1].partNumber, 1);

  const auto envelope = json::decodeBytes<APIEnvelope<InitiateMultipartUploadResponse>>(
      R"({"data":{"uploadId":"up","fileId":"f","key":"k"}})");
  ASSERT_TRUE(envelope.data);
  EXPECT_EQ(envelope.data->uploadId, "up");
  EXPECT_EQ(json::decodeBytes<FileVersionDTO>(R"({"id":"v9"})").id, "v9");
}

TEST(WriteBackRecords, RequestsEncodeInFieldOrderWithoutAbsentOptionals) {
  // 6442450944 exceeds 32 bits, so size must encode as a 64-bit integer.
  constexpr std::int64_t sixGiB = 6LL * 1024 * 1024 * 1024;
  const std::vector<UploadedPart> parts{{"e1", 1}, {"e2", 2}};
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    std::string expected;
  } cases[] = {
      {"upload url without parent", [] { return json::encodeBytes(GenerateUploadUrlRequest{"a.txt", 3}); },
       R"({"name":"a.txt","size":3})"},
      {"upload url into a folder",
       [] { return json::encodeBytes(GenerateUploadUrlRequest{"a.txt", 3, std::nullopt, "d1"}); },
       R"({"name":"a.txt","size":3,"folderId":"d1"})"},
      {"upload url into a workspace of 6 GiB",
       [&] { return json::encodeBytes(GenerateUploadUrlRequest{"big.iso", sixGiB, "w1"}); },
       R"({"name":"big.iso","size":6442450944,"workspaceId":"w1"})"},
      {"regular file",
       [] { return json::encodeBytes(CreateRegularFileRequest{"f1", "a.txt", 3, "k", std::nullopt, "d1"}); },
       R"({"fileId":"f1","name":"a.txt","size":3,"key":"k","folderId":"d1"})"},
      {"initiate", [] { return json::encodeBytes(InitiateMultipartUploadRequest{"big.iso", 536870913}); },
       R"({"name":"big.iso","size":536870913})"},
      {"part urls in the sender's order",
       [] { return json::encodeBytes(GetMultipartUploadUrlsRequest{"up", "k", {3, 1, 2}}); },
       R"({"uploadId":"up","key":"k","partNumbers":[3,1,2]})"},
      {"complete",
       [&] { return json::encodeBytes(CompleteMultipartUploadRequest{"f", "up", "k", "big.iso", 9, parts, "w1"}); },
       R"({"fileId":"f","uploadId":"up","key":"k","name":"big.iso","size":9,)"
       R"("parts":[{"ETag":"e1","PartNumber":1},{"ETag":"e2","PartNumber":2}],"workspaceId":"w1"})"},
      {"abort", [] { return json::encodeBytes(AbortMultipartUploadRequest{"up", "k"}); },
       R"({"uploadId":"up","key":"k"})"},
      {"version upload url", [] { return json::encodeBytes(GenerateVersionUploadUrlRequest{"a.txt", 0}); },
       R"({"name":"a.txt","size":0})"},
      {"version", [] { return json::encodeBytes(CreateFileVersionRequest{"v", "a.txt", 3, "k"}); },
       R"({"fileVersionId":"v","name":"a.txt","size":3,"key":"k"})"},
      {"empty body", [] { return json::encodeBytes(EmptyBody{}); }, "{}"},
      {"folder in a folder", [] { return json::encodeBytes(CreateFolderRequest{"New", std::nullopt, "d1"}); },
       R"({"name":"New","folderId":"d1"})"},
      {"rename no files", [] { return json::encodeBytes(RenameFilesRequest{{}, "b"}); },
       R"({"fileIds":[],"name":"b"})"},
      {"rename a folder", [] { return json::encodeBytes(RenameFoldersRequest{{"d1"}, "b"}); },
       R"({"folderIds":["d1"],"name":"b"})"},
      {"trash one folder",
       [] { return json::encodeBytes(ContentSelectionRequest{std::nullopt, std::vector<std::string>{"d1"}}); },
       R"({"folderIds":["d1"]})"},
      {"move one file into a workspace",
       [] { return json::encodeBytes(ContentSelectionRequest{std::vector<std::string>{"f1"}, std::nullopt, "w2"}); },
       R"({"fileIds":["f1"],"workspaceId":"w2"})"},
      {"stored parts list in finishing order",
       [] { return json::encodeBytes(std::vector<UploadedPart>{{"b", 2}, {"a", 1}}); },
       R"([{"ETag":"b","PartNumber":2},{"ETag":"a","PartNumber":1}])"},
  };
  // For GenerateUploadUrlRequest the third positional field is workspaceId and the fourth
  // folderId; vectors keep their order, and an empty one still encodes as [].
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.expected);
  }
}

TEST(WriteBackRecords, UploadedPartRoundTripsAndCompares) {
  const UploadedPart part{"x", 3};
  const std::string text = json::encodeBytes(part);
  // The member names are ETag and PartNumber, in that order.
  EXPECT_EQ(text, R"({"ETag":"x","PartNumber":3})");
  EXPECT_EQ(json::decodeBytes<UploadedPart>(text), part);
  // Equality compares both fields, and the ETag case-sensitively.
  EXPECT_NE(part, (UploadedPart{"x", 4}));
  EXPECT_NE(part, (UploadedPart{"X", 3}));

  // A quoted ETag must survive escaping, and part number 70000000000 exceeds 32 bits.
  const std::vector<UploadedPart> stored{{"\"quoted\"", 1}, {"b", 70000000000}};
  EXPECT_EQ(json::decodeBytes<std::vector<UploadedPart>>(json::encodeBytes(stored)), stored);
}

}  // namespace
}  // namespace orvane
