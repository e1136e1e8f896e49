/*
 * Tests thumbnail fetching through the host. For each identifier, the extension reads the item
 * from the sync database. Containers, ineligible extensions such as txt, and unknown ids get no
 * image and cause no request. Otherwise it looks up the file record with intent=thumbnail,
 * downloads from the record's thumbnail address, and caches the image under "<id>-<active
 * version>", or "<id>-meta" when there is no active version. Failed lookups or downloads give no
 * image, log one line each, and leave no cache entry or temporary file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iterator>
#include <set>

#include "fileprovider/ThumbnailSource.h"
#include "kit/client/KitInfo.h"
#include "platform/container/Container.h"
#include "platform/crypto/Crypto.h"
#include "platform/log/Log.h"
#include "tests/fileprovider/ExtensionExpectations.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;

// Counts exact matches, so one message logged twice shows as 2.
std::size_t loggedCount(log::CapturingSink& sink, const std::string& line) {
  auto messages = sink.messages();
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), line));
}

// Lookup paths start "files/" and image paths start "/thumbnail/", so the two prefixes never match
// the same request.
std::vector<testing::RecordedRequest> matching(const testing::FakeService& service, std::string_view prefix) {
  std::vector<testing::RecordedRequest> out;
  for (auto& r : service.requests()) {
    if (r.method == "GET" && r.path.starts_with(prefix)) out.push_back(r);
  }
  return out;
}
std::size_t lookups(const testing::FakeService& service) { return matching(service, "files/").size(); }
std::size_t imageDownloads(const testing::FakeService& service) { return matching(service, "/thumbnail/").size(); }

// Every file under folder, relative to it.
std::set<std::string> filesUnder(const std::filesystem::path& folder) {
  std::set<std::string> out;
  // With an error code, a folder not yet created yields an empty set instead of throwing.
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) out.insert(std::filesystem::relative(it->path(), folder).string());
  }
  return out;
}

// The image each identifier got, "-" for none; the test fails on any error.
std::map<std::string, std::string> images(const fp::host::ThumbnailReply& reply) {
  EXPECT_EQ(reply.error, nullptr);
  std::map<std::string, std::string> out;
  for (const auto& t : reply.thumbnails) {
    EXPECT_EQ(t.error, nullptr) << t.identifier;
    // "-" marks an identifier that got neither an image nor an error.
    out[t.identifier] = t.image ? text(*t.image) : "-";
  }
  return out;
}

// A pdf "f1" at version "v1" with an image on the service; a workspace, a folder and a text file.
struct ThumbnailFixture : ExtensionFixture {
  // Database rows mirror the service, so the extension knows kinds and versions before any lookup.
  ThumbnailFixture() {
    service.addWorkspace("q1", "w1", "Design");
    service.addFolder("q1", "w1", std::nullopt, "d1", "Drafts");
    db->upsert({row("w1", std::nullopt, "workspace", "Design"), row("d1", "w1", "folder", "Drafts")});
    addFile("f1", "pdf", "v1");
    addFile("t1", "txt", "v1");
    service.setThumbnail("f1", "PNG f1");
    service.setThumbnail("t1", "PNG t1");
  }

  void addFile(const std::string& id, const std::string& extension, std::optional<std::string> version) {
    // A nullopt version gives the file no active version, which makes its cache key end in
    // "-meta".
    service.addFile("q1", "w1", std::nullopt, id, id, testing::FileOptions{extension, "regular", "", 1, version});
    SyncItem file = row(id, "w1", "file", id);
    file.extension = extension;
    file.activeVersionId = std::move(version);
    db->upsert({file});
  }

  std::filesystem::path cacheFolder() const {
    return *container::groupContainerPath(OrvaneIdentifiers::appGroup) / "Caches" / "thumbnails";
  }
  std::size_t leftoverDownloads() const {
    return filesUnder(*container::createTemporaryDirectory(OrvaneIdentifiers::appGroup)).size();
  }

  // Member initializers run before the constructor body, so db is open when addFile writes to it.
  std::shared_ptr<SyncDatabase> db = openDatabase();
};

TEST(Thumbnails, EmptyListCompletesAtOnce) {
  ThumbnailFixture f;
  f.start();
  auto reply = f.host.fetchThumbnails("q1", {});
  EXPECT_EQ(reply.error, nullptr);
  EXPECT_TRUE(reply.thumbnails.empty());
  // An empty request still gets a progress object, with a total of 0.
  EXPECT_EQ(reply.progress->totalUnitCount(), 0);
  EXPECT_EQ(lookups(f.service), 0u);
}

TEST(Thumbnails, ContainersIneligibleAndUnknownItemsGetNoneWithoutARequest) {
  ThumbnailFixture f;
  f.start();
  auto reply = f.host.fetchThumbnails("q1", {"w1", "d1", "t1", "missing"});
  EXPECT_EQ(images(reply), (std::map<std::string, std::string>{{"w1", "-"}, {"d1", "-"}, {"t1", "-"}, {"missing", "-"}}));
  // Every identifier counts as completed, image or not: 4 of 4.
  EXPECT_EQ(reply.progress->completedUnitCount(), 4);
  EXPECT_EQ(lookups(f.service), 0u);
}

TEST(Thumbnails, CachedUntilTheActiveVersionChanges) {
  ThumbnailFixture f;
  f.addFile("f2", "jpg", std::nullopt);
  f.service.setThumbnail("f2", "PNG meta");
  f.start();

  EXPECT_EQ(images(f.host.fetchThumbnails("q1", {"f2"}))["f2"], "PNG meta");
  auto lookup = f.service.requests("GET", "files/f2");
  ASSERT_EQ(lookup.size(), 1u);
  // The lookup carries intent=thumbnail and names the domain in x-quivel-id.
  EXPECT_EQ(lookup[0].queryItems, (std::vector<url::QueryItem>{{"intent", "thumbnail"}}));
  EXPECT_EQ(lookup[0].header("x-quivel-id"), "q1");
  auto download = matching(f.service, "/thumbnail/");
  ASSERT_EQ(download.size(), 1u);
  // The image download is sent without the service's Authorization header.
  EXPECT_EQ(download[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(filesUnder(f.cacheFolder()), (std::set<std::string>{"f2-meta"}));
  EXPECT_EQ(f.leftoverDownloads(), 0u);

  // A hit asks nothing, even when the service's image changed meanwhile.
  f.service.setThumbnail("f2", "PNG v2");
  EXPECT_EQ(images(f.host.fetchThumbnails("q1", {"f2"}))["f2"], "PNG meta");
  EXPECT_EQ(lookups(f.service), 1u);

  // A new active version is a new key: fetched again, the old entry stays.
  f.db->setActiveVersion("f2", "v2");
  EXPECT_EQ(images(f.host.fetchThumbnails("q1", {"f2"}))["f2"], "PNG v2");
  EXPECT_EQ(lookups(f.service), 2u);
  EXPECT_EQ(filesUnder(f.cacheFolder()), (std::set<std::string>{"f2-meta", "f2-v2"}));
}

TEST(Thumbnails, NoLiveAddressGivesNoneAndAsksAgainNextTime) {
  ThumbnailFixture f;
  f.start();
  log::ScopedCapture capture;
  // The lookup answers without an address, so nothing is downloaded or cached, and the next fetch
  // looks up again, which makes 2 lookups.
  f.service.setThumbnailUrlWithheld(true);
  EXPECT_EQ(images(f.host.fetchThumbnails("q1", {"f1"}))["f1"], "-");
  EXPECT_EQ(loggedCount(capture.sink(), "orvane fileprovider: no live thumbnail_url for f1 (processing or fetch failed)"),
            1u);
  EXPECT_EQ(imageDownloads(f.service), 0u);
  EXPECT_TRUE(filesUnder(f.cacheFolder()).empty());

  f.service.setThumbnailUrlWithheld(false);
  EXPECT_EQ(images(f.host.fetchThumbnails("q1", {"f1"}))["f1"], "PNG f1");
  EXPECT_EQ(lookups(f.service), 2u);

  // A failed lookup is alike.
  f.addFile("f3", "png", "v1");
  // A 500 on the lookup logs the same line as a withheld address.
  f.service.scriptError("GET", "files/f3", 500);
  EXPECT_EQ(images(f.host.fetchThumbnails("q1", {"f3"}))["f3"], "-");
  EXPECT_EQ(loggedCount(capture.sink(), "orvane fileprovider: no live thumbnail_url for f3 (processing or fetch failed)"),
            1u);
}

// A refused image leaves nothing behind: no cache entry and no downloaded file.
TEST(Thumbnails, FailedDownloadGivesNoneAndLeavesNoFile) {
  ThumbnailFixture f;
  f.start();
  struct Case {
    const char* name;
    bool imageMissing;
    std::optional<testing::DownloadAnswer> answer;
  };
  // The cases are a 404 for a missing image, a 503 with a body, a 302 without a location, and a
  // status below 200.
  const Case cases[] = {{"404", true, std::nullopt},
                        {"503", false, testing::DownloadAnswer{503, "<Error>SlowDown</Error>"}},
                        {"302 without a location", false, testing::DownloadAnswer{302, "moved"}},
                        {"not HTTP", false, testing::DownloadAnswer{199, "early"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.service.setThumbnailImageMissing(c.imageMissing);
    f.service.setDownloadAnswer(c.answer);
    // Captured per case, so each count covers only that fetch.
    log::ScopedCapture capture;
    EXPECT_EQ(images(f.host.fetchThumbnails("q1", {"f1"}))["f1"], "-");
    EXPECT_EQ(loggedCount(capture.sink(), "orvane fileprovider: thumbnail download failed for f1"), 1u);
    EXPECT_TRUE(filesUnder(f.cacheFolder()).empty());
    EXPECT_EQ(f.leftoverDownloads(), 0u);
  }
}

TEST(Thumbnails, DisabledCacheServesFromTheServiceAndStoresNothing) {
  ThumbnailFixture f;
  f.start();
  auto extension = std::dynamic_pointer_cast<extension::FileProviderExtension>(f.host.extension("q1"));
  log::ScopedCapture capture;
  // A cache built without a home is disabled: its construction logs once, and each data() call
  // looks up again, which makes 2 lookups.
  const extension::ThumbnailCache disabled(std::nullopt);
  http::URLSession session;
  const std::string domain = "q1";
  // The source is built directly, bypassing the host, so that the disabled cache can be given to
  // it.
  const extension::ThumbnailSource source{extension->database().get(), *extension->apiClient(), domain, disabled,
                                          session};
  EXPECT_EQ(source.data("f1"), "PNG f1");
  EXPECT_EQ(source.data("f1"), "PNG f1");
  EXPECT_EQ(lookups(f.service), 2u);
  EXPECT_EQ(loggedCount(capture.sink(), "orvane fileprovider: thumbnail cache disabled \xE2\x80\x94 could not "
                                       "resolve App Group container"),
            1u);
  EXPECT_TRUE(filesUnder(f.cacheFolder()).empty());
}

TEST(Thumbnails, TenIdentifiersRunTogetherAndCountTen) {
  ThumbnailFixture f;
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    ids.push_back("p" + std::to_string(i));
    f.addFile(ids.back(), "png", "v1");
    f.service.setThumbnail(ids.back(), "PNG " + ids.back());
  }
  f.start();
  // The gate holds every image download until opened.
  auto gate = f.service.gate("GET", "/thumbnail/*");
  auto call = std::async(std::launch::async, [&] { return f.host.fetchThumbnails("q1", ids); });
  // As many as the service's handler threads (at least 8) can hold at once: no child waits for
  // another to finish.
  const bool together = gate->waitUntilHeld(8);
  // The gate is opened before get(), so the call ends even if fewer than 8 downloads were ever
  // held together.
  gate->open();
  auto reply = call.get();
  EXPECT_TRUE(together);
  auto got = images(reply);
  ASSERT_EQ(got.size(), 10u);
  for (const auto& id : ids) EXPECT_EQ(got[id], "PNG " + id);
  EXPECT_EQ(reply.progress->totalUnitCount(), 10);
  EXPECT_EQ(reply.progress->completedUnitCount(), 10);
}

// Ids the service hands out name cache entries; none of them may reach outside the folder. The
// service's records for them are scripted, carrying f1's image address.
TEST(Thumbnails, PathLikeIdsStayInsideTheCacheFolder) {
  ThumbnailFixture f;
  const std::vector<std::string> ids = {"../x", "a/b", ".."};
  for (const auto& id : ids) f.addFile(id, "png", "v1");
  f.start();
  auto extension = std::dynamic_pointer_cast<extension::FileProviderExtension>(f.host.extension("q1"));
  // f1's real record is fetched to reuse its thumbnail address. Each scripted copy only changes
  // the id.
  FileDTO record = *extension->apiClient()
                        ->get<FileDTO>(APIPath("files").segment("f1"), std::string("q1"), {{"intent", "thumbnail"}})
                        .data;
  for (const std::string id : {"../x", "a/b"}) {
    record.id = id;
    f.service.script("GET", "files/" + id, {200, R"({"data":)" + json::encodeBytes(record) + "}"});
  }

  // A snapshot of the home, so that only files this test creates are checked.
  const auto before = filesUnder(f.home.path());
  auto first = images(f.host.fetchThumbnails("q1", ids));
  // ".." is not scripted and gets no image.
  EXPECT_EQ(first, (std::map<std::string, std::string>{{"../x", "PNG f1"}, {"a/b", "PNG f1"}, {"..", "-"}}));
  const auto asked = lookups(f.service);
  EXPECT_EQ(images(f.host.fetchThumbnails("q1", ids)), first);
  // The second fetch makes no new lookup, so both images were served from the cache.
  EXPECT_EQ(lookups(f.service), asked);  // both images come from the cache now

  for (const auto& file : filesUnder(f.home.path())) {
    if (before.contains(file)) continue;
    SCOPED_TRACE(file);
    // Each new file lies directly in the cache folder and not in a subfolder.
    EXPECT_EQ((f.home.path() / file).parent_path(), f.cacheFolder());
  }
  // Keys such as "../x-v1" hold a slash, so they are stored hashed.
  EXPECT_EQ(filesUnder(f.cacheFolder()),
            (std::set<std::string>{"sha256-" + crypto::hexLower(crypto::sha256("../x-v1")),
                                   "sha256-" + crypto::hexLower(crypto::sha256("a/b-v1"))}));
}

}  // namespace
}  // namespace orvane::test
