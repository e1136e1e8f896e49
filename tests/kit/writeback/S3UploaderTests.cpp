/*
 * Tests S3Uploader against a fake service. They cover how a file size splits into numbered parts
 * and how a parent progress budget is shared among them. They cover which bytes one part reads
 * from disk and which errors that read raises. They also cover how whole files and single parts
 * are PUT to presigned URLs, with ETag and status rules. Scratch gives each test its own temporary
 * directory, and Uploads pairs the fake service with an uploader on a fresh session.
 */
#include "kit/writeback/S3Uploader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "testing/fakeservice/FakeService.h"

namespace orvane {
namespace {

using testing::ScriptedResponse;

// Made on construction and removed with its contents on destruction; the process id separates test
// processes, and the counter separates Scratch objects within one process.
struct Scratch {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("orvane-s3-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() { std::filesystem::remove_all(dir); }
  // The stream is a temporary, so it is flushed and closed before the path is returned; an earlier
  // file of that name is replaced.
  std::filesystem::path file(const std::string& name, const std::string& content) const {
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  }
  static inline int counter = 0;
};

TEST(S3Uploader, PartNumbersAndTheirShareOfTheBudget) {
  using Parts = std::vector<int>;
  // An empty file still gets one part, part 1.
  EXPECT_EQ(S3Uploader::partNumbers(0, 64), Parts{1});
  // 128 bytes in parts of 64 fill exactly two parts; one more byte (129) starts a third.
  EXPECT_EQ(S3Uploader::partNumbers(128, 64), (Parts{1, 2}));
  EXPECT_EQ(S3Uploader::partNumbers(129, 64), (Parts{1, 2, 3}));
  // 536870913 is 8 × 67108864 + 1, so eight full parts plus a one-byte ninth.
  EXPECT_EQ(S3Uploader::partNumbers(536870913, 67108864).size(), 9u);

  std::vector<std::int64_t> shares;
  // 90 units over 4 parts is 22.5 each; the shares alternate 22 and 23 so they add up to exactly
  // 90.
  for (int k = 1; k <= 4; ++k) shares.push_back(S3Uploader::transferUnits(k, 4, 90));
  EXPECT_EQ(shares, (std::vector<std::int64_t>{22, 23, 22, 23}));
  EXPECT_EQ(S3Uploader::transferUnits(1, 1, 90), 90);
  std::int64_t sum = 0;
  // No share of 100 over 7 parts is whole, yet the shares must still add up to exactly 100.
  for (int k = 1; k <= 7; ++k) sum += S3Uploader::transferUnits(k, 7, 100);
  EXPECT_EQ(sum, 100);
}

TEST(S3Uploader, ChunksReadExactlyTheirBytes) {
  Scratch s;
  const auto file = s.file("f", "0123456789");
  // Parts count from 1: part 1 of size 4 is bytes 0–3, and part 3 is bytes 8–11, cut to the 2
  // bytes a 10-byte file holds.
  EXPECT_EQ(S3Uploader::chunk(file, 1, 4, 10), "0123");
  EXPECT_EQ(S3Uploader::chunk(file, 3, 4, 10), "89");
  const auto empty = s.file("e", "");
  for (auto read : std::vector<std::function<void()>>{
           [&] { S3Uploader::chunk(empty, 1, 4, 0); },           // nothing to read
           [&] { S3Uploader::chunk(file, 4, 4, 10); },           // beyond the end
           [&] { S3Uploader::chunk(s.dir / "missing", 1, 4, 10); },
           [&] { S3Uploader::chunk(file, 3, 4, 20); }}) {         // the file shrank
    try {
      read();
      ADD_FAILURE() << "read";
    } catch (const S3UploadError& e) {
      EXPECT_EQ(e, S3UploadError::unreadableChunk());
    }
  }
  // The file system's own errors pass unchanged.
  const struct {
    const char* name;
    std::function<void()> read;
    int error;
  } failures[] = {
      {"seek before the start", [&] { S3Uploader::chunk(file, 0, 4, 10); }, EINVAL},
      {"read of a directory", [&] { S3Uploader::chunk(s.dir, 1, 4, 10); }, EISDIR},
  };
  // Part 0 puts the read at offset -4, refused with EINVAL, and reading a directory fails with
  // EISDIR; both surface as filesystem_error with that errno, not as unreadableChunk.
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    try {
      failure.read();
      ADD_FAILURE() << "read";
    } catch (const std::filesystem::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), failure.error);
    }
  }
  // A part size of zero is rejected as an invalid argument.
  EXPECT_THROW(S3Uploader::partNumbers(10, 0), std::invalid_argument);
}

// target builds a URL on the service origin whose query carries a signature value, so error text
// can later be checked for it.
struct Uploads {
  testing::FakeService service;
  S3Uploader uploader{std::make_shared<http::URLSession>()};
  url::URL target(const std::string& key) const {
    return *url::URL::parse(service.origin() + "/presigned/" + key + "?X-Signature=secret");
  }
};

TEST(S3Uploader, AWholeFileStreamsAndFillsItsShareOfTheParent) {
  Uploads u;
  Scratch s;
  const std::string content(300000, 'z');
  u.service.script("PUT", "/presigned/a", {204, ""});
  auto parent = progress::Progress::make(100);
  // The 300000-byte file goes as one PUT, and its share of 90 of the parent's 100 units is
  // complete on return.
  u.uploader.uploadFile(s.file("f", content), u.target("a"), parent.get(), 90);
  EXPECT_EQ(parent->completedUnitCount(), 90);
  const auto sent = u.service.requests("PUT", "/presigned/a");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, content);
  // Authorization travels in the presigned query, so no header is sent.
  EXPECT_FALSE(sent[0].header("Authorization"));

  // No share, no child.
  u.service.script("PUT", "/presigned/b", {200, ""});
  auto untouched = progress::Progress::make(100);
  // A share of 0 attaches no child, so the parent's fraction stays 0.
  u.uploader.uploadFile(s.file("g", "x"), u.target("b"), untouched.get(), 0);
  EXPECT_EQ(untouched->fractionCompleted(), 0.0);
}

TEST(S3Uploader, StatusAndETagRules) {
  struct Case {
    ScriptedResponse answer;
    std::optional<std::string> etag;  // nullopt: an error
    std::optional<S3UploadError> error;
  } cases[] = {
      {{200, "", {{"ETag", "\"abc\""}}}, "abc", std::nullopt},
      {{200, "", {{"ETag", "abc"}}}, "abc", std::nullopt},
      {{200, "", {{"ETag", "\"\""}}}, "", std::nullopt},
      {{200, "", {{"etag", "\"a\"b\""}}}, "a\"b", std::nullopt},
      {{200, ""}, std::nullopt, S3UploadError::missingETag()},
      {{300, ""}, std::nullopt, S3UploadError::httpStatus(300)},
      {{403, "<Error/>"}, std::nullopt, S3UploadError::httpStatus(403)},
  };
  Uploads u;
  for (const auto& c : cases) {
    u.service.script("PUT", "/presigned/part", c.answer);
    try {
      // One pair of surrounding quotes is stripped and inner quotes stay, and the header name
      // matches in any case. A 200 without ETag is missingETag, and 300 or 403 become httpStatus
      // with that code.
      EXPECT_EQ(u.uploader.uploadPart("bytes", u.target("part"), nullptr, 0), c.etag);
      EXPECT_FALSE(c.error.has_value());
    } catch (const S3UploadError& e) {
      ASSERT_TRUE(c.error.has_value());
      EXPECT_EQ(e, *c.error);
    }
  }
  // An error text never shows the presigned query.
  u.service.script("PUT", "/presigned/gone", {.dropConnection = true});
  try {
    u.uploader.uploadPart("bytes", u.target("gone"), nullptr, 0);
    FAIL();
  } catch (const http::URLError& e) {
    // The dropped connection surfaces as http::URLError, and its message must not contain the
    // query's signature value.
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(S3Uploader, APartStreamsItsRangeOfTheFile) {
  Uploads u;
  Scratch s;
  const auto file = s.file("f", "0123456789");
  u.service.script("PUT", "/presigned/p3", {200, "", {{"ETag", "\"e3\""}}});
  EXPECT_EQ(u.uploader.uploadFilePart(file, 3, 4, 10, u.target("p3"), nullptr, 0), "e3");
  EXPECT_EQ(u.service.requests("PUT", "/presigned/p3").at(0).body, "89");
  // A part the file no longer holds is refused before anything is sent.
  try {
    // A stated size of 20 makes part 3 expect 4 bytes from offset 8, but only 2 remain.
    u.uploader.uploadFilePart(file, 3, 4, 20, u.target("p4"), nullptr, 0);
    FAIL();
  } catch (const S3UploadError& e) {
    EXPECT_EQ(e, S3UploadError::unreadableChunk());
  }
  // No PUT reached p4, so the chunk is read before any request goes out.
  EXPECT_TRUE(u.service.requests("PUT", "/presigned/p4").empty());
}

}  // namespace
}  // namespace orvane
