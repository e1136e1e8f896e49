/*
 * Runs transfers' operations against the fake service from test::TransferFixture and checks both
 * the results and the requests the fake recorded: method, path, body and the x-quivel-id header.
 * The tests cover reserving, uploading and completing a transfer, how service refusals become
 * TransferError kinds, and the read-back poll that settles a completion failing with 500 or more.
 * They also cover cancellation, options and plan, expiry, dot ids and history paging. Requests are
 * read back after each call with service.requests and lastBody.
 */
#include "kit/transfer/TransferService.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "TransferFixture.h"
#include "kit/transfer/TransferShareLink.h"

namespace orvane {
namespace {

using Kind = TransferError::Kind;
using testing::ScriptedResponse;

// Combines the gtest base with TransferFixture, which supplies transfers, service, file and
// lastBody.
struct TransferServiceTests : ::testing::Test, test::TransferFixture {
  // A Transfer of q1 holding one uploaded local file, completed on the service.
  TransferDTO completedTransfer() {
    const std::string id = transfers.generateId(3, "q1", {});
    // The part size and single-upload limit are both 1024, so the 3-byte file goes up in one
    // signed upload.
    const TransferLocalFile file = transfers.uploadLocalFile(this->file("a.txt", "abc"), std::nullopt, id, nullptr,
                                                             1024, 1024, {});
    return transfers.complete(id, "q1", {}, {}, {file}, {});
  }
};

TEST_F(TransferServiceTests, ATransferIsReservedUploadedAndCompleted) {
  const std::string id = transfers.generateId(3, "q1", {});
  // generateId posts the transfer's byte size, with the quivel id as a header and only the size in
  // the body.
  const auto reserve = service.requests("POST", "transfers/generate-id");
  ASSERT_EQ(reserve.size(), 1u);
  EXPECT_EQ(reserve[0].header("x-quivel-id"), "q1");
  EXPECT_EQ(reserve[0].body, R"({"size":3})");

  // The relative path given here must reach both the completion body's files entry and the
  // transfer the fake stores.
  const TransferLocalFile file =
      transfers.uploadLocalFile(this->file("a.txt", "abc"), "docs/a.txt", id, nullptr, 1024, 1024, {});
  const TransferDTO done = transfers.complete(id, "q1", {}, {}, {file}, {});
  EXPECT_EQ(done.id, id);
  // Empty folder and file id lists are still sent as [], next to the uploaded file's record.
  EXPECT_EQ(lastBody("POST", "transfers/" + id + "/upload/complete"),
            R"({"folderIds":[],"fileIds":[],"files":[{"fileId":")" + file.fileId + R"(","name":"a.txt","size":3,"key":")" +
                file.key + R"(","relativePath":"docs/a.txt"}]})");
  const auto stored = service.transfer(id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->files.size(), 1u);
  EXPECT_EQ(stored->files[0].relativePath, "docs/a.txt");
}

TEST_F(TransferServiceTests, ServiceRefusalsArriveAsTransferErrors) {
  service.setTransferSizeLimit(100);
  // With a limit of 100, reserving 101 bytes is refused and maps to sizeExceeded.
  EXPECT_EQ(test::transferErrorOf([&] { transfers.generateId(101, "q1", {}); }), Kind::sizeExceeded);

  const std::string id = transfers.generateId(3, "q1", {});
  transfers.cancelUpload(id, {});
  // Unlike generateId, cancelUpload sends no x-quivel-id header.
  EXPECT_TRUE(service.requests("DELETE", "transfers/" + id + "/upload/cancel")[0].header("x-quivel-id") ==
              std::nullopt);
  // Cancelling a transfer that is already cancelled is refused and surfaces as Kind::cancelled.
  EXPECT_EQ(test::transferErrorOf([&] { transfers.cancelUpload(id, {}); }), Kind::cancelled);

  // A 200 answer with no data field is not taken as a result; it surfaces as an invalidResponse
  // request error, not as a TransferError.
  service.script("POST", "transfers/generate-id", ScriptedResponse{200, R"({"message":"ok"})"});
  try {
    transfers.generateId(3, "q1", {});
    ADD_FAILURE() << "an answer without data was taken";
  } catch (const OrvaneAPIRequestError& e) {
    EXPECT_EQ(e.kind, OrvaneAPIRequestError::Kind::invalidResponse);
  }
}

TEST_F(TransferServiceTests, AmbiguousCompletionFailuresAreSettledByReadingTheTransferBack) {
  const std::string poll = R"({"data":{"transfer":{"id":"t1","zip_key":null,"created_at":"2026-12-13T10:00:00Z"}}})";
  const std::string path = "transfers/t1/upload/complete";

  // A 502 error body, then a poll that works: the poll's Transfer and no error.
  service.scriptError("POST", path, 502, "TRANSFER_QUOTA_EXCEEDED");
  // The read-back is a POST to transfers/<id>. When it succeeds, its Transfer is returned, and the
  // completion's 502 and its error code are dropped.
  service.script("POST", "transfers/t1", ScriptedResponse{200, poll});
  EXPECT_EQ(transfers.complete("t1", "q1", {"f1"}, {}, {}, {}),
            (TransferDTO{"t1", std::nullopt, std::nullopt, std::nullopt, "2026-12-13T10:00:00Z"}));
  // The read-back sends an empty body and no quivel header.
  EXPECT_EQ(service.requests("POST", "transfers/t1")[0].body, "{}");
  EXPECT_EQ(service.requests("POST", "transfers/t1")[0].header("x-quivel-id"), std::nullopt);

  // A 503 error body and a failing poll: the completion's own error, not mapped.
  service.scriptError("POST", path, 503, "TRANSFER_QUOTA_EXCEEDED");
  // The read-back's own 404 is discarded. The completion's 503 surfaces as a raw api error with
  // its status code, and the code in its body is not mapped to a TransferError kind.
  service.scriptError("POST", "transfers/t1", 404);
  try {
    transfers.complete("t1", "q1", {"f1"}, {}, {}, {});
    ADD_FAILURE() << "no error";
  } catch (const OrvaneAPIRequestError& e) {
    ASSERT_EQ(e.kind, OrvaneAPIRequestError::Kind::api);
    EXPECT_EQ(e.payload->statusCode, 503);
  }

  // A refusal below 500 is no doubt: mapped at once, no poll.
  service.clearRequests();
  service.scriptError("POST", path, 409, "TRANSFER_NO_ACCESSIBLE_CONTENT");
  EXPECT_EQ(test::transferErrorOf([&] { transfers.complete("t1", "q1", {"f1"}, {}, {}, {}); }), Kind::noAccessibleContent);
  // Success without data is invalid, and no poll either.
  service.script("POST", path, ScriptedResponse{200, R"({"message":"done"})"});
  EXPECT_THROW(transfers.complete("t1", "q1", {"f1"}, {}, {}, {}), OrvaneAPIRequestError);
  // No read-back was sent after the 409 or after the data-less 200.
  EXPECT_TRUE(service.requests("POST", "transfers/t1").empty());
}

TEST_F(TransferServiceTests, ACancelledCompletionStillReadsTheTransferBackOnce) {
  // The gate holds the completion request at the fake until open is called, so a stop can be
  // requested while the request is in flight.
  const auto completion = service.gate("POST", "transfers/t1/upload/complete");
  // The read-back is scripted to fail, so a successful poll cannot hide the cancellation.
  service.scriptError("POST", "transfers/t1", 500);
  std::stop_source stop;
  std::thread canceller([&] {
    // A stop is requested only once the gate reports the request held. The gate is opened either
    // way, so the blocked request returns and the thread can be joined.
    if (completion->waitUntilHeld(1)) stop.request_stop();
    completion->open();
  });
  EXPECT_EQ(test::transferErrorOf([&] { transfers.complete("t1", "q1", {}, {"f1"}, {}, stop.get_token()); }),
            Kind::cancelled);
  canceller.join();
  // Even though the completion was cancelled, exactly one read-back was sent.
  EXPECT_EQ(service.requests("POST", "transfers/t1").size(), 1u);
}

TEST_F(TransferServiceTests, OptionsGoOutOnlyWhenGivenAndThePlanDecides) {
  const std::string id = completedTransfer().id;
  // With both options absent, the PATCH is still sent, carrying an empty object.
  transfers.setOptions(id, "q1", std::nullopt, std::nullopt, {});
  EXPECT_EQ(lastBody("PATCH", "transfers/" + id), "{}");

  transfers.setOptions(id, "q1", "s3cret", 7, {});
  EXPECT_EQ(lastBody("PATCH", "transfers/" + id), R"({"password":"s3cret","expiredDays":7})");
  EXPECT_EQ(service.transfer(id)->expiredDays, 7);
  // The fake stored 7 days; a second change of the expiry is refused as expirationAlreadyModified.
  EXPECT_EQ(test::transferErrorOf([&] { transfers.setOptions(id, "q1", std::nullopt, 3, {}); }),
            Kind::expirationAlreadyModified);

  // With both plan flags false, fetchPlan returns them in the same order, and setting a password
  // is refused as planForbidsPassword.
  service.setTransferPlan("q1", false, false);
  EXPECT_EQ(transfers.fetchPlan("q1", {}), (PlanDTO{false, false}));
  EXPECT_EQ(test::transferErrorOf([&] { transfers.setOptions(id, "q1", "pw", std::nullopt, {}); }),
            Kind::planForbidsPassword);
  service.setTransferPlan("q1", true, true);
  EXPECT_EQ(transfers.fetchPlan("q1", {}), (PlanDTO{true, true}));
  // fetchPlan sends GET plans/actual with the quivel header.
  EXPECT_EQ(service.requests("GET", "plans/actual").back().header("x-quivel-id"), "q1");
}

TEST_F(TransferServiceTests, PollAndExpireReachTheTransfer) {
  const std::string id = completedTransfer().id;
  EXPECT_EQ(transfers.pollTransfer(id, {}).id, id);
  // expire sends a DELETE with an empty body and the quivel header.
  transfers.expire(id, "q1", {});
  const auto sent = service.requests("DELETE", "transfers/" + id);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "{}");
  EXPECT_EQ(sent[0].header("x-quivel-id"), "q1");

  // A poll's failures are the client's own.
  try {
    // Polling an unknown id gives the fake's 404 as a raw api error, not mapped to a TransferError
    // kind.
    transfers.pollTransfer("missing", {});
    ADD_FAILURE() << "no error";
  } catch (const OrvaneAPIRequestError& e) {
    ASSERT_EQ(e.kind, OrvaneAPIRequestError::Kind::api);
    EXPECT_EQ(e.payload->statusCode, 404);
  }
}

TEST_F(TransferServiceTests, ADotTransferIdIsRefusedBeforeAnythingIsSent) {
  // Each of these operations puts the transfer id into a request path.
  const std::function<void(const std::string&)> operations[] = {
      [&](const std::string& id) { transfers.pollTransfer(id, {}); },
      [&](const std::string& id) { transfers.expire(id, "q1", {}); },
      [&](const std::string& id) { transfers.cancelUpload(id, {}); },
      [&](const std::string& id) { transfers.setOptions(id, "q1", "pw", std::nullopt, {}); },
      [&](const std::string& id) { transfers.complete(id, "q1", {}, {}, {}, {}); },
  };
  const url::URL web = *url::URL::parse("https://web.example");
  // As path segments, . and .. would be dropped or climb a level under URL path normalisation.
  // Each operation must refuse them with invalidResponse before anything is sent.
  for (const std::string id : {".", ".."}) {
    SCOPED_TRACE(id);
    for (const auto& operation : operations) {
      try {
        operation(id);
        ADD_FAILURE() << "sent";
      } catch (const OrvaneAPIRequestError& e) {
        EXPECT_EQ(e.kind, OrvaneAPIRequestError::Kind::invalidResponse);
      }
    }
    // The share-link builder refuses them too, with url::ComponentError.
    EXPECT_THROW(TransferShareLink::url(id, web, "acme"), url::ComponentError);
  }
  // No request of any kind was recorded.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(TransferServiceTests, HistoryPagesThroughTheServiceCount) {
  // 25 past transfers at 10 per page: page 2 holds 10 rows, and total still reports all 25.
  service.addPastTransfers("q1", 25);
  const TransferHistoryPage page = transfers.history("q1", 2, 10, {});
  EXPECT_EQ(page.rows.size(), 10u);
  EXPECT_EQ(page.total, 25);
  // The service never fills in a row's quivel id or username.
  for (const auto& row : page.rows) EXPECT_TRUE(row.quivelId.empty() && row.quivelUsername.empty());
  const auto sent = service.requests("GET", "transfers").back();
  EXPECT_EQ(sent.query, "page=2&limit=10");
  EXPECT_EQ(sent.header("x-quivel-id"), "q1");
  // Page 1's first row differs from page 2's, so the page parameter reaches the fake.
  EXPECT_NE(transfers.history("q1", 1, 10, {}).rows.front(), page.rows.front());
}

TEST_F(TransferServiceTests, HistoryTotalIsTruncatedOrCountedFromTheRows) {
  const std::string rows =
      R"([{"transfer":{"id":"a"},"files_count":1,"folders_count":0,"view_count":0,"download_count":0},)"
      R"({"transfer":{"id":"b"},"files_count":1,"folders_count":0,"view_count":0,"download_count":0},)"
      R"({"transfer":{"id":"c"},"files_count":1,"folders_count":0,"view_count":0,"download_count":0}])";
  struct Case {
    std::string metadata;
    std::int64_t total;
  };
  // metadata.total is a JSON number. 12.0 gives 12 and 7.9 truncates to 7. When total or the whole
  // metadata object is missing, the count of decoded rows, 3, is used.
  for (const Case& c : std::vector<Case>{{R"(,"metadata":{"total":12.0})", 12},
                                         {R"(,"metadata":{"total":7.9})", 7},
                                         {R"(,"metadata":{})", 3},
                                         {"", 3}}) {
    service.script("GET", "transfers", ScriptedResponse{200, R"({"data":)" + rows + c.metadata + "}"});
    EXPECT_EQ(transfers.history("q1", 1, 20, {}).total, c.total) << c.metadata;
  }
  // An answer with no data at all gives an empty page with a total of 0.
  service.script("GET", "transfers", ScriptedResponse{200, R"({"metadata":{"total":0}})"});
  EXPECT_EQ(transfers.history("q1", 1, 20, {}), (TransferHistoryPage{{}, 0}));
  // 1e300 cannot fit in std::int64_t, so the answer is rejected as a request error.
  service.script("GET", "transfers", ScriptedResponse{200, R"({"data":[],"metadata":{"total":1e300}})"});
  EXPECT_THROW(transfers.history("q1", 1, 20, {}), OrvaneAPIRequestError);
}

}  // namespace
}  // namespace orvane
