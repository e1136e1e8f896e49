/*
 * Checks the exact JSON that json::encodeBytes writes for the transfer record types, and what
 * json::decodeBytes accepts for them. Each test builds a record or a JSON text, converts it, and
 * compares the result with a literal string or value, so key spelling and key order are checked
 * too. The tests cover optional fields that are left out or decoded from null, unknown keys that
 * are ignored, and required keys whose absence throws json::DecodingError.
 */
#include "kit/transfer/TransferRecords.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TransferRecordsTests, LocalFileRoundTripsAndLeavesOutAnAbsentRelativePath) {
  // 6LL keeps 6 * 1024 * 1024 * 1024 in long long, giving 6442450944, which is past the 32-bit
  // range; the encoded size must show that full number.
  const TransferLocalFile big{"f1", "film.mov", 6LL * 1024 * 1024 * 1024, "k/1", std::nullopt};
  const std::string encoded = json::encodeBytes(big);
  // relativePath is std::nullopt here, so its key is left out rather than written as null.
  EXPECT_EQ(encoded, R"({"fileId":"f1","name":"film.mov","size":6442450944,"key":"k/1"})");
  EXPECT_EQ(json::decodeBytes<TransferLocalFile>(encoded), big);

  const auto nested = json::decodeBytes<TransferLocalFile>(
      R"({"fileId":"f2","name":"a.txt","size":3,"key":"k/2","relativePath":"docs/a.txt"})");
  EXPECT_EQ(nested.relativePath, "docs/a.txt");
  EXPECT_EQ(json::encodeBytes(nested),
            R"({"fileId":"f2","name":"a.txt","size":3,"key":"k/2","relativePath":"docs/a.txt"})");
  // An explicit null decodes to an empty optional, the same as an absent key.
  EXPECT_FALSE(json::decodeBytes<TransferLocalFile>(
                   R"({"fileId":"f2","name":"a.txt","size":3,"key":"k/2","relativePath":null})")
                   .relativePath);
}

TEST(TransferRecordsTests, RequestsKeepEmptyListsAndLeaveOutAbsentOptions) {
  // Empty vectors are still written as [], unlike the empty optionals in the lines below, which
  // disappear.
  EXPECT_EQ(json::encodeBytes(CompleteTransferRequest{{}, {"file1"}, {}}),
            R"({"folderIds":[],"fileIds":["file1"],"files":[]})");
  EXPECT_EQ(json::encodeBytes(TransferOptionsRequest{std::nullopt, 7}), R"({"expiredDays":7})");
  EXPECT_EQ(json::encodeBytes(TransferOptionsRequest{}), "{}");
  // A poll request with no password is written byte for byte like EmptyBody.
  EXPECT_EQ(json::encodeBytes(TransferPollWithPasswordRequest{}), json::encodeBytes(EmptyBody{}));
  // Part entries use the capitalised ETag and PartNumber keys, while the fields around them use
  // camelCase.
  EXPECT_EQ(json::encodeBytes(CompleteTransferMultipartUploadRequest{"u", "k", {{"e1", 1}}, "a.bin", 9, "f"}),
            R"({"uploadId":"u","key":"k","parts":[{"ETag":"e1","PartNumber":1}],"name":"a.bin","size":9,"fileId":"f"})");
}

TEST(TransferRecordsTests, TransferKeysAreSnakeCaseAndExact) {
  // Keys are snake_case. The unknown extra key is ignored, and a null zip_key decodes as empty.
  const auto dto = json::decodeBytes<TransferDTO>(R"({"id":"t1","zip_key":null,"url_zip":"https://z","extra":1})");
  EXPECT_EQ(dto, (TransferDTO{"t1", std::nullopt, "https://z", std::nullopt, std::nullopt}));
  // Keys must match exactly: camelCase zipKey counts as an unknown key, so zipKey stays empty.
  EXPECT_FALSE(json::decodeBytes<TransferDTO>(R"({"id":"t1","zipKey":"z"})").zipKey);
  // id is required; without it, decoding throws.
  EXPECT_THROW(json::decodeBytes<TransferDTO>(R"({"zip_key":"z"})"), json::DecodingError);
}

TEST(TransferRecordsTests, HistoryRowsLeaveTheQuivelToTheCaller) {
  const auto row = json::decodeBytes<TransferHistoryRow>(
      R"({"transfer":{"id":"t1"},"files_count":2,"folders_count":1,"view_count":5,"download_count":3,)"
      R"("quivelId":"q9","quivel_id":"q9","more":true})");
  // The JSON's quivelId and quivel_id are both ignored, and the last two fields stay empty strings
  // for the caller to fill in.
  EXPECT_EQ(row, (TransferHistoryRow{TransferDTO{"t1"}, 2, 1, 5, 3, "", ""}));

  TransferHistoryRow other = row;
  // quivelUsername takes part in equality, so two rows that differ only there compare unequal.
  other.quivelUsername = "acme";
  EXPECT_NE(row, other);

  // The second element has no view_count; one bad element fails the whole array instead of being
  // skipped.
  EXPECT_THROW(json::decodeBytes<std::vector<TransferHistoryRow>>(
                   R"([{"transfer":{"id":"t1"},"files_count":2,"folders_count":1,"view_count":5,"download_count":3},)"
                   R"({"transfer":{"id":"t2"},"files_count":2,"folders_count":1,"download_count":3}])"),
               json::DecodingError);
}

}  // namespace
}  // namespace orvane
