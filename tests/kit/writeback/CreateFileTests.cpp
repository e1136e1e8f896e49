#include "kit/writeback/WriteBackService.h"

#include <gtest/gtest.h>

#include <fstream>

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
  const SyncItem item = f.create("Q1" "\u2236" " plan.txt", bytes(3000), {}, progress.get());
  EXPECT_EQ(item.name, "Q1: plan.txt");
  EXPECT_EQ(item.parentId, "w1");
  EXPECT_EQ(f.db->item(item.id), item);
  EXPECT_TRUE(f.db->wasRecentlyWrittenBackLocally(item.id, "q1", "2000-01-01T00:00:00Z"));
  EXPECT_EQ(progress->completedUnitCount(), 90);
  EXPECT_EQ(f.service.versions(item.id).size(), 1u);
  EXPECT_TRUE(f.service.requests("POST", "files/multipart/initiate").empty());
  EXPECT_EQ(f.db->opResume("tpl-1")->kind, "create_file");  // the caller clears it after answering

  EXPECT_THROW(f.create("", "x"), WriteBackError);
}

TEST(CreateFile, ALargeFileGoesUpInPartsAndACancelledOneIsAborted) {
  NewFiles f;
  const std::string content = bytes(4 * kPart + 1);  // five parts, the last of one byte
  auto progress = progress::Progress::make(100);
  const SyncItem item = f.create("big.bin", content, {}, progress.get());
  EXPECT_EQ(progress->completedUnitCount(), 90);
  EXPECT_EQ(f.service.uploadedObject(f.service.versions(item.id).at(0).key.value_or(""))->bytes, content);
  const auto urls = f.service.requests("POST", "files/multipart/urls");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_NE(urls[0].body.find("\"partNumbers\":[1,2,3,4,5]"), std::string::npos);

  // Cancelled before its parts: the service's upload is aborted and the row goes.
  f.db->clearOpResume("tpl-1");
  auto cancelled = progress::Progress::make(100);
  cancelled->cancel();
  EXPECT_THROW(f.create("big.bin", content, {}, cancelled.get()), CancellationError);
  EXPECT_FALSE(f.db->opResume("tpl-1").has_value());
  EXPECT_TRUE(f.service.openMultipartUploads().empty());
}

TEST(CreateFile, AKeptRowForOtherContentIsDroppedAndTheUploadStartsOver) {
  NewFiles f;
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
  f.db->recordOpResume(OpResume{kept.templateId, kept.domainId, kept.kind, "file-unknown", "objects/unknown",
                                std::nullopt, kept.partsJson, kept.updatedAt});
  const SyncItem item = f.create("second.txt", content);
  EXPECT_EQ(item.name, "second.txt");
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 3u);  // first, refused, after starting over
}

TEST(CreateFile, AClientRefusalDuringThePartsAbortsTheUpload) {
  NewFiles f;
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

TEST(CreateFile, AStopInTheMiddleOfThePartsResumesWithTheMissingOnes) {
  NewFiles f;
  constexpr std::int64_t kBigPart = 4 << 20;
  const std::string content = test::bytes(5 * kBigPart + 3);
  const auto file = f.file(content);
  auto progress = progress::Progress::make(100);
  std::stop_source stop;
  // Stop once two of the six parts are up; the third is then on its way or about to start.
  std::jthread stopper([&] {
    while (progress->completedUnitCount() < 30 && !progress->isFinished()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop.request_stop();
  });
  bool stopped = false;
  try {
    f.writeBack.createFile("tpl-1", "big.bin", file, f.workspace(), "q1", progress.get(), 4 * kBigPart, kBigPart,
                           stop.get_token());
  } catch (const http::URLError& e) {
    EXPECT_EQ(e.code, http::URLError::cancelled);
    stopped = true;
  } catch (const CancellationError&) {
    stopped = true;
  }
  stopper = {};
  if (!stopped) GTEST_SKIP() << "the upload finished before the stop came";

  // A stop of a running part leaves the row with the parts done; a stop between parts aborts.
  const std::optional<OpResume> row = f.db->opResume("tpl-1");
  const auto initiated = f.service.requests("POST", "files/multipart/initiate").size();
  const SyncItem item =
      f.writeBack.createFile("tpl-1", "big.bin", file, f.workspace(), "q1", nullptr, 4 * kBigPart, kBigPart);
  EXPECT_EQ(f.service.requests("POST", "files/multipart/initiate").size(), initiated + (row ? 0 : 1));
  EXPECT_EQ(f.service.uploadedObject(f.service.versions(item.id).at(0).key.value_or(""))->bytes, content);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(CreateFile, AnAnswerLostAfterTheServiceMadeTheFileIsResumedWithoutASecondFile) {
  NewFiles f;
  f.service.dropAnswerAfterCommit("POST", "files/regular");
  EXPECT_THROW(f.create("report.txt", "contents"), http::URLError);
  ASSERT_EQ(f.db->opResume("tpl-1")->kind, "create_file");

  const SyncItem item = f.create("report.txt", "contents");
  EXPECT_EQ(f.service.requests("POST", "files/generate-upload-url").size(), 1u);  // no second upload
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 2u);
  EXPECT_EQ(f.service.versions(item.id).size(), 1u);
  EXPECT_EQ(f.db->item(item.id)->name, "report.txt");
}

}  // namespace
}  // namespace orvane
