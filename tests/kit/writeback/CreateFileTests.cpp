/*
 * Tests WriteBackService::createFile through WriteBackFixture, which pairs a fake service with a
 * mirror database. Files up to the multipart threshold go up in one upload, larger files go up in
 * kPart-sized parts, and an op-resume row keyed by template "tpl-1" lets the next call continue a
 * failed or stopped creation. The tests inspect the requests the fake service saw, the bytes it
 * stored, and whether the resume row and any open multipart upload survive each kind of failure.
 * f.create uses the fixture's threshold; the tests below show that exactly 4 * kPart still goes up
 * whole.
 */
#include "kit/writeback/WriteBackService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kit/sync/SyncItemMapper.h"
#include "platform/concurrency/Cancellation.h"
#include "WriteBackFixture.h"

namespace orvane {
namespace {

using test::bytes;
using test::kPart;
using NewFiles = test::WriteBackFixture;

TEST(CreateFile, ASmallFileGoesUpWholeAndLandsInTheMirror) {
  NewFiles f;
  auto progress = progress::Progress::make(100);
  // The typed division slash (U+2215) becomes a plain '/' in the name the service and mirror hold,
  // as the next line expects.
  const SyncItem item = f.create("Q1" "\u2215" " plan.txt", bytes(3000), {}, progress.get());
  EXPECT_EQ(item.name, "Q1/ plan.txt");
  EXPECT_EQ(item.parentId, "w1");
  EXPECT_EQ(f.db->item(item.id), item);
  // A cutoff far in the past means any recent local write-back of this item counts.
  EXPECT_TRUE(f.db->wasRecentlyWrittenBackLocally(item.id, "q1", "2000-01-01T00:00:00Z"));
  // The creation reports 90 of the progress's 100 units.
  EXPECT_EQ(progress->completedUnitCount(), 90);
  EXPECT_EQ(f.service.versions(item.id).size(), 1u);
  EXPECT_TRUE(f.service.requests("POST", "files/multipart/initiate").empty());
  EXPECT_EQ(f.db->opResume("tpl-1")->kind, "create_file");  // the caller clears it after answering

  // An empty name is refused with WriteBackError.
  EXPECT_THROW(f.create("", "x"), WriteBackError);
}

TEST(CreateFile, ALargeFileGoesUpInPartsAndACancelledOneIsAborted) {
  NewFiles f;
  // 4 * kPart + 1 is one byte over the threshold, so it splits into four full parts plus a
  // one-byte fifth part.
  const std::string content = bytes(4 * kPart + 1);  // five parts, the last of one byte
  auto progress = progress::Progress::make(100);
  const SyncItem item = f.create("big.bin", content, {}, progress.get());
  EXPECT_EQ(progress->completedUnitCount(), 90);
  EXPECT_EQ(f.service.uploadedObject(f.service.versions(item.id).at(0).key.value_or(""))->bytes, content);
  const auto urls = f.service.requests("POST", "files/multipart/urls");
  ASSERT_EQ(urls.size(), 1u);
  // One URL request asks for all five part numbers at once.
  EXPECT_NE(urls[0].body.find("\"partNumbers\":[1,2,3,4,5]"), std::string::npos);

  // Cancelled before its parts: the service's upload is aborted and the row goes.
  f.db->clearOpResume("tpl-1");
  auto cancelled = progress::Progress::make(100);
  // Cancelling before the call starts stops it before any part is sent. The resume row is removed
  // and the service's multipart upload is aborted.
  cancelled->cancel();
  EXPECT_THROW(f.create("big.bin", content, {}, cancelled.get()), CancellationError);
  EXPECT_FALSE(f.db->opResume("tpl-1").has_value());
  EXPECT_TRUE(f.service.openMultipartUploads().empty());
}

TEST(CreateFile, AKeptRowForOtherContentIsDroppedAndTheUploadStartsOver) {
  NewFiles f;
  // The kept row records a size of 3 and a digest that can't match "fresh" (5 bytes), so it is
  // dropped and a new file is made.
  f.db->recordOpResume(OpResume{"tpl-1", "q1", "create_file", "file-old", "objects/old", std::nullopt,
                                R"({"size":3,"sha256":"0000"})", "t"});
  const SyncItem item = f.create("new.txt", "fresh");
  EXPECT_NE(item.id, "file-old");
  EXPECT_EQ(f.service.requests("POST", "files/generate-upload-url").size(), 1u);
  EXPECT_EQ(f.service.uploadedObject(f.service.versions(item.id).at(0).key.value_or(""))->bytes, "fresh");
}

TEST(CreateFile, AKeptRowTheServiceNoLongerKnowsIsDroppedOnce) {
  NewFiles f;
  const std::string content = "same bytes";
  // A row for these very bytes, but with a key the service never issued.
  f.create("first.txt", content);
  const auto kept = *f.db->opResume("tpl-1");
  // The kept row keeps its content description (partsJson) but gets an id and key the service
  // never issued, so the digest matches and only the service's refusal can reject it.
  f.db->recordOpResume(OpResume{kept.templateId, kept.domainId, kept.kind, "file-unknown", "objects/unknown",
                                std::nullopt, kept.partsJson, kept.updatedAt});
  const SyncItem item = f.create("second.txt", content);
  EXPECT_EQ(item.name, "second.txt");
  // Three regular-file posts: the first creation, the resumed one the service refused, and the one
  // after starting over.
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 3u);  // first, refused, after starting over
}

TEST(CreateFile, AClientRefusalDuringThePartsAbortsTheUpload) {
  NewFiles f;
  // A 400 on the part-URL request is a client refusal: the upload is aborted and the row dropped.
  f.service.scriptError("POST", "files/multipart/urls", 400, "INVALID_PART");
  EXPECT_THROW(f.create("big.bin", bytes(5 * kPart)), OrvaneAPIRequestError);
  EXPECT_FALSE(f.db->opResume("tpl-1").has_value());
  EXPECT_TRUE(f.service.openMultipartUploads().empty());
  EXPECT_EQ(f.service.requests("POST", "files/multipart/abort").size(), 1u);

  // A server failure keeps both for the next run.
  f.service.scriptError("POST", "files/multipart/complete", 503);
  EXPECT_THROW(f.create("big.bin", bytes(5 * kPart)), OrvaneAPIRequestError);
  EXPECT_TRUE(f.db->opResume("tpl-1").has_value());
  EXPECT_EQ(f.service.openMultipartUploads().size(), 1u);
  const SyncItem item = f.create("big.bin", bytes(5 * kPart));
  EXPECT_EQ(f.service.uploadedObject(f.service.versions(item.id).at(0).key.value_or(""))->bytes, bytes(5 * kPart));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(CreateFile, AStopDuringAPartResumesWithOnlyTheMissingParts) {
  NewFiles f;
  // 5 * kPart + 3 bytes is five full parts plus a 3-byte sixth.
  const std::string content = bytes(5 * kPart + 3);  // six parts
  const auto file = f.file(content);
  // Parts 1 and 2 go through; part 3 is held inside the service until the stop came.
  const auto parts = f.service.gate("PUT", "/upload/*");
  parts->release(2);
  std::stop_source stop;
  std::jthread stopper([&] {
    if (parts->waitUntilHeld(1)) stop.request_stop();
    parts->open();
  });
  try {
    // The threshold (4 * kPart) and part size (kPart) are given explicitly here, together with the
    // stop token.
    f.writeBack.createFile("tpl-1", "big.bin", file, f.workspace(), "q1", nullptr, 4 * kPart, kPart,
                           stop.get_token());
    ADD_FAILURE() << "the upload finished";
  } catch (const http::URLError& e) {
    // A stop during a part surfaces as a cancelled URLError, not as CancellationError.
    EXPECT_EQ(e.code, http::URLError::cancelled);
  }
  // Assigning an empty jthread joins the stopper before the checks.
  stopper = {};
  // Three PUTs arrived: the two released and the one held when the stop came.
  ASSERT_EQ(parts->arrived(), 3);
  // A stop during a part keeps the service's upload and the row with the parts done.
  ASSERT_TRUE(f.db->opResume("tpl-1").has_value());
  EXPECT_EQ(f.service.openMultipartUploads().size(), 1u);

  f.service.clearRequests();
  const SyncItem item = f.writeBack.createFile("tpl-1", "big.bin", file, f.workspace(), "q1", nullptr, 4 * kPart, kPart);
  EXPECT_TRUE(f.service.requests("POST", "files/multipart/initiate").empty());
  const auto urls = f.service.requests("POST", "files/multipart/urls");
  ASSERT_EQ(urls.size(), 1u);
  // Only parts 3 to 6 are requested again; parts 1 and 2 come from the kept row.
  EXPECT_NE(urls[0].body.find("\"partNumbers\":[3,4,5,6]"), std::string::npos) << urls[0].body;
  std::vector<std::string> sentParts;
  for (const auto& put : f.service.requests()) {
    if (put.method == "PUT") sentParts.push_back(put.query);
  }
  ASSERT_EQ(sentParts.size(), 4u);
  for (std::size_t i = 0; i < sentParts.size(); ++i) {
    // rfind at position 0 tests for a prefix: each PUT query must start with its part number, in
    // order from 3.
    EXPECT_EQ(sentParts[i].rfind("part=" + std::to_string(i + 3) + "&", 0), 0u) << sentParts[i];
  }
  EXPECT_EQ(f.service.uploadedObject(f.service.versions(item.id).at(0).key.value_or(""))->bytes, content);
}

TEST(CreateFile, ARowHoldingEveryPartGoesStraightToTheCompletion) {
  NewFiles f;
  const std::string content = bytes(5 * kPart);
  // Every part goes up and only completion fails, so the kept row lists all five parts.
  f.service.scriptError("POST", "files/multipart/complete", 503);
  EXPECT_THROW(f.create("big.bin", content), OrvaneAPIRequestError);
  f.service.clearRequests();

  const SyncItem item = f.create("big.bin", content);
  EXPECT_TRUE(f.service.requests("POST", "files/multipart/urls").empty());
  // The request log was cleared, so one request means no initiate, no URL request and no PUT.
  EXPECT_EQ(f.service.requests().size(), 1u);  // the completion alone: no part goes up again
  EXPECT_EQ(f.service.uploadedObject(f.service.versions(item.id).at(0).key.value_or(""))->bytes, content);
}

TEST(CreateFile, AMultipartRowForOtherContentAbortsItsUploadAndStartsOver) {
  NewFiles f;
  f.service.scriptError("POST", "files/multipart/complete", 503);
  EXPECT_THROW(f.create("big.bin", bytes(5 * kPart)), OrvaneAPIRequestError);
  // The first attempt's upload id is read from the kept row so the abort below can be matched to
  // it.
  const std::string oldUpload = f.db->opResume("tpl-1")->uploadId.value_or("");
  ASSERT_EQ(f.service.openMultipartUploads(), std::vector<std::string>{oldUpload});

  // Same size, different bytes (filled with 'k'), so the kept row's digest no longer matches.
  const std::string changed = bytes(5 * kPart, 'k');
  const SyncItem item = f.create("big.bin", changed);
  const auto aborts = f.service.requests("POST", "files/multipart/abort");
  ASSERT_EQ(aborts.size(), 1u);
  EXPECT_NE(aborts[0].body.find(oldUpload), std::string::npos);
  EXPECT_TRUE(f.service.openMultipartUploads().empty());
  // Two initiations: the failed first attempt and the fresh one after the abort.
  EXPECT_EQ(f.service.requests("POST", "files/multipart/initiate").size(), 2u);
  EXPECT_EQ(f.service.uploadedObject(f.service.versions(item.id).at(0).key.value_or(""))->bytes, changed);
}

TEST(CreateFile, TheThresholdItselfStillGoesUpWhole) {
  const struct {
    std::int64_t size;
    bool multipart;
  } cases[] = {{0, false}, {4 * kPart, false}, {4 * kPart + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    NewFiles f;
    f.create("file.bin", bytes(static_cast<std::size_t>(c.size)));
    EXPECT_EQ(f.service.requests("POST", "files/generate-upload-url").size(), c.multipart ? 0u : 1u);
    EXPECT_EQ(f.service.requests("POST", "files/multipart/initiate").size(), c.multipart ? 1u : 0u);
  }
}

TEST(CreateFile, APartSizeBelowOneIsRefusedBeforeAnythingIsSent) {
  // A part size of 0 or -1 throws std::invalid_argument before any request is made.
  for (const std::int64_t partSize : {std::int64_t{0}, std::int64_t{-1}}) {
    SCOPED_TRACE(partSize);
    NewFiles f;
    EXPECT_THROW(f.writeBack.createFile("tpl-1", "big.bin", f.file(bytes(5 * kPart)), f.workspace(), "q1", nullptr,
                                        4 * kPart, partSize),
                 std::invalid_argument);
    EXPECT_TRUE(f.service.requests().empty());
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(CreateFile, AnAnswerLostAfterTheServiceMadeTheFileIsResumedWithoutASecondFile) {
  NewFiles f;
  // The fake service makes the file but drops the answer, so the caller sees a URLError while the
  // service already holds the file.
  f.service.dropAnswerAfterCommit("POST", "files/regular");
  EXPECT_THROW(f.create("report.txt", "contents"), http::URLError);
  ASSERT_EQ(f.db->opResume("tpl-1")->kind, "create_file");

  const SyncItem item = f.create("report.txt", "contents");
  // The resumed call reuses the upload the kept row records, so only one upload URL is ever
  // requested.
  EXPECT_EQ(f.service.requests("POST", "files/generate-upload-url").size(), 1u);  // no second upload
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 2u);
  // A single version means no second file was made from the same bytes.
  EXPECT_EQ(f.service.versions(item.id).size(), 1u);
  EXPECT_EQ(f.db->item(item.id)->name, "report.txt");
}

}  // namespace
}  // namespace orvane
