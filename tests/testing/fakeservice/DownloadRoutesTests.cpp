/*
 * Tests the single-file route files/<id> and the signed addresses it gives out for downloads and
 * thumbnails. The fixture gives u1 a file f1 whose active version v1 holds nine bytes and a file
 * f2 with no stored bytes, and puts f9 in u2's quivel. record reads one file with an intent query.
 * fetch requests an address with no token and no quivel header, so only what is signed in the URL
 * decides the answer. Service switches then change what the record carries or what a download
 * returns, and each test sets them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "ContentFixture.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::testing {
namespace {

class DownloadRoutesTest : public ContentFixture {
 protected:
  DownloadRoutesTest() {
    service.addWorkspace("q1", "w1", "Work");
    service.addFile("q1", "w1", std::nullopt, "f1", "Plan.pdf", {.size = 9, .activeVersionId = "v1"});
    service.addFile("q1", "w1", std::nullopt, "f2", "Draft.txt");
    service.addWorkspace("q2", "w2", "Theirs");
    service.addFile("q2", "w2", std::nullopt, "f9", "Secret.txt");
    service.setVersionBytes("f1", "v1", "version 1");
  }

  FileDTO record(const std::string& id, const std::string& query) {
    return decoded<APIEnvelope<FileDTO>>(get("files/" + id, query)).data.value();
  }

  static HttpReply fetch(const std::string& url) { return perform(HttpRequest{"GET", url, {}, ""}); }
};

TEST_F(DownloadRoutesTest, HydrationGivesTwoSignedAddressesOfTheActiveVersion) {
  // The hydration intent adds two distinct addresses, downloadUrl and url, and both serve the same
  // bytes.
  const FileDTO file = record("f1", "intent=hydration");
  EXPECT_EQ(file.activeVersionId, "v1");
  ASSERT_TRUE(file.downloadUrl && file.url);
  EXPECT_NE(*file.downloadUrl, *file.url);
  for (const std::string& address : {*file.downloadUrl, *file.url}) {
    SCOPED_TRACE(address);
    const HttpReply reply = fetch(address);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "version 1");
  }

  // The bytes may come from a file on disk, read when the download is served.
  ScratchDirectory scratch;
  const auto onDisk = scratch.path() / "v1.bin";
  std::ofstream(onDisk, std::ios::binary) << std::string(300'000, 'x') << "end";
  // The file is read when the download is served, so an address issued earlier returns the new
  // 300,003 bytes, which libcurl passes to the write callback in several chunks.
  service.setVersionFile("f1", "v1", onDisk);
  EXPECT_EQ(fetch(*file.downloadUrl).body, std::string(300'000, 'x') + "end");
}

TEST_F(DownloadRoutesTest, LookupsWithoutHydrationCarryNoContentAddress) {
  service.setThumbnail("f1", "PNG!");
  struct Case {
    const char* id;
    const char* query;
    bool thumbnail;
  };
  // Without an intent no address is given. The thumbnail intent adds thumbnailUrl only when a
  // thumbnail was set, so f2 gets none.
  const Case cases[] = {{"f1", "", false}, {"f1", "intent=thumbnail", true}, {"f2", "intent=thumbnail", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "?" + c.query);
    const FileDTO file = record(c.id, c.query);
    EXPECT_EQ(file.id, c.id);
    EXPECT_FALSE(file.downloadUrl || file.url);
    ASSERT_EQ(file.thumbnailUrl.has_value(), c.thumbnail);
    if (c.thumbnail) {
      EXPECT_EQ(fetch(*file.thumbnailUrl).body, "PNG!");
    }
  }
  // Another user's file and an unknown one are alike.
  EXPECT_EQ(get("files/f9", "intent=hydration").status, 404);
  EXPECT_EQ(get("files/nope", "intent=hydration").status, 404);
}

TEST_F(DownloadRoutesTest, AnAddressServesOnlyWhatWasSignedWhileItLasts) {
  const std::string good = *record("f1", "intent=hydration").downloadUrl;
  // Each variant changes one part of a valid address: the last character of the signature, the
  // file path, the version, or everything from &sig= onward removed.
  std::string alteredSignature = good;
  alteredSignature.back() = alteredSignature.back() == '0' ? '1' : '0';
  std::string otherFile = good;
  otherFile.replace(otherFile.find("/download/f1"), 12, "/download/f2");
  std::string otherVersion = good;
  otherVersion.replace(otherVersion.find("version=v1"), 10, "version=v2");
  const std::string unsigned_ = good.substr(0, good.find("&sig="));
  // With a zero lifetime the next issued address is already expired; the lifetime is raised again
  // so that later addresses stay valid.
  service.setDownloadURLLifetime(std::chrono::seconds(0));
  const std::string expired = *record("f1", "intent=hydration").downloadUrl;
  service.setDownloadURLLifetime(std::chrono::seconds(3600));
  // Signed, but nothing is stored for the version.
  const std::string noBytes = *record("f2", "intent=hydration").downloadUrl;

  struct Case {
    const char* name;
    std::string url;
    int status;
  };
  const Case cases[] = {
      {"altered signature", alteredSignature, 403}, {"another file", otherFile, 403},
      {"another version", otherVersion, 403},       {"no signature", unsigned_, 403},
      {"expired", expired, 403},                    {"no bytes", noBytes, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = fetch(c.url);
    EXPECT_EQ(reply.status, c.status);
    // No refused fetch may return the signed bytes.
    EXPECT_EQ(reply.body.find("version 1"), std::string::npos);
  }
}

TEST_F(DownloadRoutesTest, SwitchesShapeTheRecordAndTheDownload) {
  const std::string address = *record("f1", "intent=hydration").downloadUrl;

  // As the checks show, the first flag controls downloadUrl and the second controls url.
  service.setHydrationAddresses(false, true);
  FileDTO file = record("f1", "intent=hydration");
  EXPECT_FALSE(file.downloadUrl);
  EXPECT_TRUE(file.url);
  service.setHydrationAddresses(false, false);
  file = record("f1", "intent=hydration");
  EXPECT_FALSE(file.downloadUrl || file.url);

  service.setFileRecordWithoutData(true);
  // The answer keeps status 200, which decoded expects, but carries no data.
  EXPECT_FALSE(decoded<APIEnvelope<FileDTO>>(get("files/f1", "intent=hydration")).data);
  service.setFileRecordWithoutData(false);

  // The scripted answer replaces the stored bytes for every fetch, even through an address issued
  // earlier, until it is cleared.
  service.setDownloadAnswer(DownloadAnswer{503, "<Error>SlowDown</Error>"});
  HttpReply reply = fetch(address);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "<Error>SlowDown</Error>");
  service.setDownloadAnswer(std::nullopt);
  EXPECT_EQ(fetch(address).body, "version 1");
}

TEST_F(DownloadRoutesTest, ThumbnailSwitchesWithholdTheAddressOrTheImage) {
  service.setThumbnail("f1", "PNG!");
  const std::string address = *record("f1", "intent=thumbnail").thumbnailUrl;

  service.setThumbnailUrlWithheld(true);
  EXPECT_FALSE(record("f1", "intent=thumbnail").thumbnailUrl);
  EXPECT_EQ(fetch(address).body, "PNG!");  // an address handed out before still serves
  service.setThumbnailUrlWithheld(false);

  // With the image missing, the address is still issued but answers 404, while downloads of the
  // content still work.
  service.setThumbnailImageMissing(true);
  const FileDTO file = record("f1", "intent=thumbnail");
  ASSERT_TRUE(file.thumbnailUrl);
  EXPECT_EQ(fetch(*file.thumbnailUrl).status, 404);
  EXPECT_EQ(fetch(*record("f1", "intent=hydration").downloadUrl).body, "version 1");  // content is unaffected
  service.setThumbnailImageMissing(false);
  EXPECT_EQ(fetch(address).body, "PNG!");
}

}  // namespace
}  // namespace orvane::testing
