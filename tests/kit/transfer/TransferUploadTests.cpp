/*
 * Tests transfers.uploadLocalFile against the fake service. The tests cover the choice between one
 * signed PUT and a multipart upload, part order, abort on failure, cancellation through the
 * progress object, and argument checks that happen before any request. A multipart upload runs
 * initiate on the transfer's path, then a request for part URLs, then one PUT per part, then
 * complete. scriptMultipart answers all of these steps, so a test can choose the URL order and the
 * ETags. The fixture reserves a transfer of ten parts' size when it is built, and putPaths lists
 * the upload paths that were hit, in order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TransferFixture.h"
#include "platform/log/Log.h"

namespace orvane {
namespace {

using Kind = TransferError::Kind;
using testing::ScriptedResponse;

// A part size this small lets multipart uploads run with a few kilobytes of data.
constexpr std::int64_t kPart = 1024;

struct TransferUploadTests : ::testing::Test, test::TransferFixture {
  // Reserved when each test's fixture is built, before the test body runs.
  std::string id = transfers.generateId(10 * kPart, "q1", {});

  std::string path(const std::string& tail) const { return "transfers/" + id + tail; }

  // A multipart upload the test answers itself: initiate, the part URLs in the order given (each
  // on a scripted PUT path with its ETag), and the completion.
  void scriptMultipart(const std::vector<int>& urlOrder) {
    // Initiate answers with upload id up1, key k1 and file id file1, which the later bodies must
    // echo.
    service.script("POST", path("/upload/multipart/initiate"),
                   ScriptedResponse{200, R"({"data":{"uploadId":"up1","key":"k1","id":"file1"}})"});
    std::string urls = "[";
    for (int n : urlOrder) {
      if (urls.size() > 1) urls += ",";
      // Each URL points at the fake's own origin, so its PUT lands on a scripted path.
      urls += R"({"partNumber":)" + std::to_string(n) + R"(,"uploadUrl":")" + service.origin() + "/upload/p" +
              std::to_string(n) + R"("})";
    }
    service.script("POST", "transfers/upload/multipart/urls", ScriptedResponse{200, R"({"data":)" + urls + "]}"});
    for (int n : urlOrder) {
      // The ETag header comes quoted; the completion body checked below carries it without the
      // quotes.
      service.script("PUT", "/upload/p" + std::to_string(n),
                     ScriptedResponse{200, "", {{"ETag", "\"e" + std::to_string(n) + "\""}}});
    }
    service.script("POST", "transfers/upload/multipart/complete", ScriptedResponse{200, R"({"data":{}})"});
  }
  std::vector<std::string> putPaths() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      if (r.method == "PUT") out.push_back(r.path);
    }
    return out;
  }
};

TEST_F(TransferUploadTests, TheSingleUploadLimitChoosesTheRoadAndTheBytesArrive) {
  // kPart sits exactly at the single-upload limit, and kPart + 1 is one byte over it, so it goes
  // multipart.
  for (const std::int64_t size : {kPart, kPart + 1}) {
    service.clearRequests();
    const std::string content = test::patterned(static_cast<std::size_t>(size));
    const auto parent = progress::Progress::make(100);
    // With a part size of kPart / 2 = 512, the 1025-byte file needs ceil(1025 / 512) = 3 PUTs,
    // while the 1024-byte file goes in one signed PUT.
    const TransferLocalFile file = transfers.uploadLocalFile(this->file("clip.bin", content), "shots/day1/clip.bin",
                                                             id, parent.get(), kPart / 2, kPart, {});
    EXPECT_EQ(file.name, "clip.bin");
    EXPECT_EQ(file.size, size);
    EXPECT_EQ(file.relativePath, "shots/day1/clip.bin");
    const bool single = size == kPart;
    EXPECT_EQ(service.requests("POST", path("/upload/generate-signed-url")).size(), single ? 1u : 0u);
    EXPECT_EQ(service.requests("POST", path("/upload/multipart/initiate")).size(), single ? 0u : 1u);
    EXPECT_EQ(putPaths().size(), single ? 1u : 3u);
    ASSERT_TRUE(service.uploadedObject(file.key));
    EXPECT_EQ(service.uploadedObject(file.key)->bytes, content);
    // The parent progress of 100 units is filled whichever path ran.
    EXPECT_EQ(parent->completedUnitCount(), 100);
    for (const auto& r : service.requests()) {
      // Requests on transfer paths during an upload carry no quivel header.
      if (r.path.starts_with("transfers/")) {
        EXPECT_EQ(r.header("x-quivel-id"), std::nullopt) << r.path;
      }
    }
  }
  // Every multipart upload that was started has been completed, so the fake has none left open.
  EXPECT_TRUE(service.openMultipartUploads().empty());
}

TEST_F(TransferUploadTests, PartsGoInPartNumberOrderWhateverOrderTheURLsCameIn) {
  // URLs arrive as 3, 1, 2, but the PUTs must still go 1, 2, 3.
  scriptMultipart({3, 1, 2});
  const auto file = transfers.uploadLocalFile(this->file("a.bin", test::patterned(2 * kPart + 10)), std::nullopt, id,
                                              nullptr, kPart, kPart, {});
  // 2058 = 2 * 1024 + 10, so with 1024-byte parts there are three parts, the last holding 10
  // bytes.
  EXPECT_EQ(file, (TransferLocalFile{"file1", "a.bin", 2 * kPart + 10, "k1", std::nullopt}));
  EXPECT_EQ(putPaths(), (std::vector<std::string>{"/upload/p1", "/upload/p2", "/upload/p3"}));
  // The part numbers are asked for in ascending order.
  EXPECT_EQ(lastBody("POST", "transfers/upload/multipart/urls"), R"({"uploadId":"up1","key":"k1","partNumbers":[1,2,3]})");
  EXPECT_EQ(lastBody("POST", "transfers/upload/multipart/complete"),
            R"({"uploadId":"up1","key":"k1","parts":[{"ETag":"e1","PartNumber":1},{"ETag":"e2","PartNumber":2},)"
            R"({"ETag":"e3","PartNumber":3}],"name":"a.bin","size":2058,"fileId":"file1"})");
}

TEST_F(TransferUploadTests, AFailureAfterTheStartAbortsAndAFailedStartDoesNot) {
  const auto content = this->file("a.bin", test::patterned(2 * kPart));

  // Fewer part URLs than parts: no PUT at all.
  service.script("POST", path("/upload/multipart/initiate"),
                 ScriptedResponse{200, R"({"data":{"uploadId":"up1","key":"k1","id":"file1"}})"});
  // There is only one URL for two parts, so the upload fails before any PUT. Because initiate
  // succeeded, it is aborted with its upload id and key.
  service.script("POST", "transfers/upload/multipart/urls",
                 ScriptedResponse{200, R"({"data":[{"partNumber":1,"uploadUrl":"http://127.0.0.1:1/x"}]})"});
  EXPECT_THROW(transfers.uploadLocalFile(content, std::nullopt, id, nullptr, kPart, kPart, {}), OrvaneAPIRequestError);
  EXPECT_TRUE(putPaths().empty());
  ASSERT_EQ(service.requests("POST", "transfers/upload/multipart/abort").size(), 1u);
  EXPECT_EQ(lastBody("POST", "transfers/upload/multipart/abort"), R"({"uploadId":"up1","key":"k1"})");

  // A failed initiate: nothing to abort.
  service.clearRequests();
  // A failed initiate maps like other refusals, and since nothing was started, no abort is sent.
  service.scriptError("POST", path("/upload/multipart/initiate"), 403, "TRANSFER_UPLOAD_CANCELLED");
  EXPECT_EQ(test::transferErrorOf([&] { transfers.uploadLocalFile(content, std::nullopt, id, nullptr, kPart, kPart, {}); }),
            Kind::cancelled);
  EXPECT_TRUE(service.requests("POST", "transfers/upload/multipart/abort").empty());

  // A refused part and an abort that fails too: one log line, and the part's error.
  service.script("POST", path("/upload/multipart/initiate"),
                 ScriptedResponse{200, R"({"data":{"uploadId":"up2","key":"k2","id":"file2"}})"});
  service.script("POST", "transfers/upload/multipart/urls",
                 ScriptedResponse{200, R"({"data":[{"partNumber":1,"uploadUrl":")" + service.origin() +
                                           R"(/upload/p1"},{"partNumber":2,"uploadUrl":")" + service.origin() +
                                           R"(/upload/p2"}]})"});
  service.script("PUT", "/upload/p1", ScriptedResponse{500, ""});
  // Part 1's PUT returns 500 and the abort fails too. The abort failure is only logged, and the
  // part's error propagates.
  service.scriptError("POST", "transfers/upload/multipart/abort", 500);
  log::ScopedCapture capture;
  try {
    transfers.uploadLocalFile(content, std::nullopt, id, nullptr, kPart, kPart, {});
    ADD_FAILURE() << "no error";
  } catch (const S3UploadError& e) {
    // The thrown S3UploadError carries the PUT's HTTP status.
    EXPECT_EQ(e, S3UploadError::httpStatus(500));
  }
  std::vector<std::string> lines;
  for (const auto& line : capture.sink().messages()) {
    if (line.starts_with("orvane transfer: ")) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("orvane transfer: multipart abort failed for up2: ")) << lines[0];
}

TEST_F(TransferUploadTests, ACancelledProgressStopsBeforeTheNextPart) {
  scriptMultipart({1, 2});
  const auto parent = progress::Progress::make(100);
  // Cancelled while part 1's PUT is held by the service.
  const auto firstPart = service.gate("PUT", "/upload/p1");
  std::thread canceller([&] {
    // The progress is cancelled while part 1 is held. Part 1 still finishes, part 2 is never sent,
    // and the started upload is aborted.
    if (firstPart->waitUntilHeld(1)) parent->cancel();
    firstPart->open();
  });
  EXPECT_EQ(test::transferErrorOf([&] {
              transfers.uploadLocalFile(this->file("a.bin", test::patterned(2 * kPart)), std::nullopt, id, parent.get(),
                                        kPart, kPart, {});
            }),
            Kind::cancelled);
  canceller.join();
  EXPECT_EQ(putPaths(), std::vector<std::string>{"/upload/p1"});
  EXPECT_EQ(service.requests("POST", "transfers/upload/multipart/abort").size(), 1u);
}

TEST_F(TransferUploadTests, AnUnreadableFileOrAPartSizeOfZeroFailsBeforeAnyRequest) {
  service.clearRequests();
  // A missing file throws the filesystem error before any request is sent.
  EXPECT_THROW(transfers.uploadLocalFile(dir / "missing.bin", std::nullopt, id, nullptr, kPart, kPart, {}),
               std::filesystem::filesystem_error);
  // The 3-byte file is over the limit of 2, so it would take the multipart path; a part size of 0
  // is rejected with invalid_argument.
  EXPECT_THROW(transfers.uploadLocalFile(this->file("a.bin", "abc"), std::nullopt, id, nullptr, 0, 2, {}),
               std::invalid_argument);
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace orvane
