/*
 * Drives fetchContents through the test host against the loopback service for file f1. It checks
 * the returned contents, item and progress, the mirror row's base version and hash, the requests
 * the service saw, and the log. FetchFixture seeds the same workspace and file on both the service
 * and the mirror. Tests that must step into the download build a second process and host around a
 * downloader that wraps sessionDownload with the test's own work.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kit/client/KitInfo.h"
#include "kit/writeback/ContentHasher.h"
#include "kit/writeback/WriteBackService.h"
#include "platform/container/Container.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/log/Log.h"
#include "tests/fileprovider/ExtensionExpectations.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;

// Files left in the container's temporary folder, where downloads land.
std::size_t leftoverDownloads() {
  // The container's temporary folder, where downloads land; a count of zero after a fetch means no
  // downloaded file was left behind.
  auto folder = container::createTemporaryDirectory(OrvaneIdentifiers::appGroup);
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(*folder), std::filesystem::directory_iterator()));
}

// Keeps only the recorded requests whose path starts with "/download/", that is the content
// transfers, not the API calls.
std::vector<testing::RecordedRequest> downloads(const testing::FakeService& service) {
  std::vector<testing::RecordedRequest> out;
  for (auto& r : service.requests()) {
    if (r.path.starts_with("/download/")) out.push_back(r);
  }
  return out;
}

// A file "f1" whose active version "v1" holds "hello", on the service and in the mirror.
struct FetchFixture : ExtensionFixture {
  // The mirror row names v1 as the active version, matching the service until a test moves the
  // service on.
  FetchFixture() {
    service.addWorkspace("q1", "w1", "Design");
    service.addFile("q1", "w1", std::nullopt, "f1", "report",
                    testing::FileOptions{"pdf", "regular", "application/pdf", 5, "v1"});
    service.setVersionBytes("f1", "v1", "hello");
    SyncItem file = row("f1", "w1", "file", "report");
    file.extension = "pdf";
    file.finderName = "report.pdf";
    file.activeVersionId = "v1";
    db->upsert({row("w1", std::nullopt, "workspace", "Design"), file});
  }
  // Initialised after the base fixture and before this constructor's body runs, so the body can
  // already write rows through it.
  std::shared_ptr<SyncDatabase> db = openDatabase();
};

TEST(Fetch, DownloadsTheActiveVersionAndRecordsItsBase) {
  FetchFixture f;
  f.start();
  auto reply = f.host.fetchContents("q1", "f1");
  // On failure the streamed description shows which error came back.
  ASSERT_EQ(reply.error, nullptr) << fp::errorDescription(reply.error);
  ASSERT_TRUE(reply.contents && reply.item);
  EXPECT_EQ(contents(*reply.contents), "hello");
  EXPECT_EQ(reply.item->filename(), "report.pdf");
  EXPECT_EQ(text(reply.item->itemVersion().contentVersion), "v1");
  // A successful fetch reports its single unit of progress as done.
  EXPECT_EQ(reply.progress->completedUnitCount(), 1);
  auto stored = f.db->item("f1");
  // The fetched version and the hash of the delivered file become the row's base, the starting
  // point for the next upload.
  EXPECT_EQ(stored->baseVersionId, "v1");
  EXPECT_EQ(stored->baseContentSha256, ContentHasher::sha256(*reply.contents));
  EXPECT_EQ(leftoverDownloads(), 0u);  // the host took the file

  auto hydration = f.service.requests("GET", "files/f1");
  ASSERT_EQ(hydration.size(), 1u);
  // The file lookup is made with intent=hydration as its only query item.
  EXPECT_EQ(hydration[0].queryItems, (std::vector<url::QueryItem>{{"intent", "hydration"}}));
  auto fetched = downloads(f.service);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].header("Authorization"), std::nullopt);
  // The download request carries neither the API's Authorization header nor the quivel header.
  EXPECT_EQ(fetched[0].header("x-quivel-id"), std::nullopt);
  f.host.verify();
}

TEST(Fetch, DownloadUrlBeforeUrl) {
  FetchFixture f;
  f.start();
  struct Case {
    bool downloadUrl, url;
    std::optional<std::string> disposition;  // none: noSuchItem, nothing downloaded
  };
  // Trace: with both addresses the download uses disposition=attachment, with only url it uses
  // inline, and with neither the reply is noSuchItem and nothing is fetched.
  const Case cases[] = {{true, true, "attachment"}, {false, true, "inline"}, {false, false, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.downloadUrl) + std::to_string(c.url));
    // Clears recorded requests so each iteration counts only its own downloads.
    f.service.clearRequests();
    f.service.setHydrationAddresses(c.downloadUrl, c.url);
    auto reply = f.host.fetchContents("q1", "f1");
    auto fetched = downloads(f.service);
    if (!c.disposition) {
      EXPECT_EQ(fp::errorIdentity(reply.error), noSuchItem);
      EXPECT_TRUE(fetched.empty());
      continue;
    }
    ASSERT_EQ(reply.error, nullptr);
    ASSERT_EQ(fetched.size(), 1u);
    bool found = false;
    for (const auto& item : fetched[0].queryItems) found |= item.name == "disposition" && item.value == c.disposition;
    EXPECT_TRUE(found);
  }
}

TEST(Fetch, DownloadStatuses) {
  FetchFixture f;
  f.start();
  // A body holding signature-like text: succeeding statuses must hand it back as content, and
  // failing ones must keep it out of the log.
  const std::string secretBody = "<Error>X-Amz-Signature=abc</Error>";
  struct Case {
    int status;
    bool succeeds;
    int logged;  // a 1xx as the final answer is no HTTP answer at all
  };
  // 200 and 299 succeed. 199, 300 and 404 all reply serverUnreachable with zero progress and no
  // leftover file; 199 is logged as status -1.
  for (const auto& c : {Case{199, false, -1}, Case{200, true, 200}, Case{299, true, 299}, Case{300, false, 300},
                        Case{404, false, 404}}) {
    SCOPED_TRACE(c.status);
    f.service.setDownloadAnswer(testing::DownloadAnswer{c.status, secretBody});
    // A fresh capture per status, so the log checks see only this fetch.
    log::ScopedCapture capture;
    auto reply = f.host.fetchContents("q1", "f1");
    if (c.succeeds) {
      ASSERT_EQ(reply.error, nullptr);
      EXPECT_EQ(contents(*reply.contents), secretBody);
      EXPECT_EQ(reply.progress->completedUnitCount(), 1);
      continue;
    }
    EXPECT_EQ(fp::errorIdentity(reply.error), serverUnreachable);
    EXPECT_FALSE(reply.contents);
    EXPECT_EQ(reply.progress->completedUnitCount(), 0);
    EXPECT_EQ(leftoverDownloads(), 0u);
    // The failure line names the file, the status and the host, and nothing from the body.
    EXPECT_TRUE(loggedContaining(capture.sink(), "orvane fp: content download failed for file f1: status " +
                                                     std::to_string(c.logged) + ", host 127.0.0.1"));
    EXPECT_FALSE(loggedContaining(capture.sink(), "X-Amz-Signature"));
  }
}

TEST(Fetch, HydrationFailures) {
  FetchFixture f;
  f.start();
  log::ScopedCapture capture;
  // A 404 on the lookup becomes noSuchItem and is logged.
  f.service.scriptError("GET", "files/f1", 404);
  auto missing = f.host.fetchContents("q1", "f1");
  EXPECT_EQ(fp::errorIdentity(missing.error), noSuchItem);
  EXPECT_TRUE(loggedContaining(capture.sink(), "fetchContents FAILED item=f1 error="));

  f.service.scriptError("GET", "files/f1", 500);
  // A 500 on the lookup becomes serverUnreachable.
  EXPECT_EQ(fp::errorIdentity(f.host.fetchContents("q1", "f1").error), serverUnreachable);

  f.service.setFileRecordWithoutData(true);
  // A record without data is treated as missing, and no download is attempted.
  EXPECT_EQ(fp::errorIdentity(f.host.fetchContents("q1", "f1").error), noSuchItem);
  EXPECT_TRUE(downloads(f.service).empty());
}

// The mirror still shows v1 as active when the service has moved on to v2: the fetched v2 must
// become the row's active version, or the next edit (based on v2) looks like a version race.
TEST(Fetch, DownloadedNewerVersionIsTheBaseOfTheNextEdit) {
  FetchFixture f;
  // Set before start, so the extension sees v2 on the service while the mirror still says v1.
  f.service.setActiveVersion("f1", "v2");
  f.service.setVersionBytes("f1", "v2", "newer");
  f.start();
  auto reply = f.host.fetchContents("q1", "f1");
  ASSERT_EQ(reply.error, nullptr);
  EXPECT_EQ(contents(*reply.contents), "newer");
  const std::string base = text(reply.item->itemVersion().contentVersion);
  EXPECT_EQ(base, "v2");
  auto stored = *f.db->item("f1");
  EXPECT_EQ(stored.activeVersionId, "v2");
  EXPECT_EQ(stored.baseVersionId, "v2");

  // The host's extension for q1 gives access to its API client, so the upload below uses the same
  // signed-in client.
  auto process = std::dynamic_pointer_cast<extension::FileProviderExtension>(f.host.extension("q1"));
  WriteBackService writeBack(process->apiClient(), f.db, S3Uploader(std::make_shared<http::URLSession>()));
  const auto edited = f.home.path() / "edited";
  std::ofstream(edited) << "newer, edited";
  // Uploads with base "v2"; an uploaded outcome means it was not taken for a version race.
  auto outcome = writeBack.uploadNewVersion(stored, edited, std::nullopt, base, "q1");
  EXPECT_EQ(outcome.kind, VersionUploadOutcome::Kind::uploaded);
}

// An ingest that moved the row on while the download ran knows better than the download.
TEST(Fetch, RowMovedOnDuringTheDownloadKeepsItsActiveVersion) {
  FetchFixture f;
  auto db = f.db;
  auto realDownload = extension::sessionDownload(std::make_shared<http::URLSession>());
  auto process = std::make_shared<extension::ExtensionProcess>(loopbackServices(
      f.service, f.secure, f.monitors, [db, realDownload](const url::URL& address, std::stop_token stop) {
        // Runs before the real transfer, standing in for an ingest that moves the row on
        // mid-download.
        db->setActiveVersion("f1", "v3");
        return realDownload(address, stop);
      }));
  // A separate host folder keeps this host apart from the fixture's own host, which is never
  // started here.
  fp::host::TestHost host(f.home.path() / "other-host", extension::extensionFactory(process));
  host.addDomain({"q1", "Acme"});
  auto reply = host.fetchContents("q1", "f1");
  ASSERT_EQ(reply.error, nullptr);
  auto stored = *db->item("f1");
  // The active version set during the download wins, while the base still records the v1 that was
  // actually fetched, with its hash.
  EXPECT_EQ(stored.activeVersionId, "v3");
  EXPECT_EQ(stored.baseVersionId, "v1");
  EXPECT_EQ(stored.baseContentSha256, ContentHasher::sha256(*reply.contents));
}

// A downloader that takes no digest on the way leaves the file to be hashed.
TEST(Fetch, DownloadWithoutDigestHashesTheFile) {
  FetchFixture f;
  auto realDownload = extension::sessionDownload(std::make_shared<http::URLSession>());
  auto process = std::make_shared<extension::ExtensionProcess>(
      loopbackServices(f.service, f.secure, f.monitors, [realDownload](const url::URL& address, std::stop_token stop) {
        auto downloaded = realDownload(address, stop);
        // Drops the digest the downloader computed on the way.
        downloaded.sha256.reset();
        return downloaded;
      }));
  fp::host::TestHost host(f.home.path() / "other-host", extension::extensionFactory(process));
  host.addDomain({"q1", "Acme"});
  auto reply = host.fetchContents("q1", "f1");
  ASSERT_EQ(reply.error, nullptr);
  // The base hash still matches the delivered file, so the extension hashed the file itself.
  EXPECT_EQ(f.db->item("f1")->baseContentSha256, ContentHasher::sha256(*reply.contents));
}

}  // namespace
}  // namespace orvane::test
