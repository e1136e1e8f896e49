// A listing of the really mounted domain fills the file managers' thumbnail cache in the
// background, under the names and times the mount shows, without downloading any file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>

#include "platform/fileprovider/host/FreedesktopThumbnails.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"
#include "tests/fileprovider/ExtensionFixture.h"
#include "tests/platform/fileprovider/host/TestImages.h"

namespace orvane::test {
namespace {

namespace host = fileprovider::host;
namespace fs = std::filesystem;

// Bounds each wait on the mount, both for the mount catching up with the mirror and for the
// background thumbnail work.
constexpr auto kLimit = std::chrono::seconds(30);

TEST(MountedThumbnails, AListedFolderOfImagesGetsThumbnailsWithoutAContentDownload) {
  if (auto reason = host::FuseSession::unavailableReason()) GTEST_SKIP() << "FUSE cannot mount here: " << *reason;
  ExtensionFixture f;
  auto db = f.openDatabase();
  f.service.addWorkspace("q1", "w1", "Design");
  db->upsert({row("w1", std::nullopt, "workspace", "Design")});
  // Each file is seeded twice: on the service with size 1 and version v1, and as a mirror row
  // named name + "." + extension. For example, id "p1" with name "a photo" and extension "png"
  // becomes "a photo.png".
  auto addFile = [&](const std::string& id, const std::string& name, const std::string& extension) {
    f.service.addFile("q1", "w1", std::nullopt, id, name, testing::FileOptions{extension, "regular", "", 1, "v1"});
    SyncItem file = row(id, "w1", "file", name + "." + extension);
    file.extension = extension;
    file.activeVersionId = "v1";
    file.size = 1;
    db->upsert({file});
  };
  addFile("p1", "a photo", "png");
  addFile("j1", "sketch", "jpg");
  // The text file gets no service thumbnail, so the cases below expect no cache entry for it in
  // either folder.
  addFile("t1", "notes", "txt");
  f.service.setThumbnail("p1", host::test::makePng(400, 300));
  f.service.setThumbnail("j1", host::test::makeJpeg(100, 60));
  db->setCursor(ExtensionFixture::domain, "c1");
  f.start();

  const fs::path mnt = f.home.path() / "mnt";
  fs::create_directories(mnt);
  host::MountedDomainSettings s;
  s.replicaFile = f.home.path() / "FileProvider/q1/replica.sqlite";
  s.stagingFolder = f.home.path() / "FileProvider/q1/staging";
  s.cacheFolder = f.home.path() / "Caches/FileProvider/q1";
  // Points the thumbnail cache into the scratch home; the checks below read the same folder
  // through FreedesktopThumbnails.
  s.thumbnailCacheHome = f.home.path() / "cache";
  host::MountedDomain domain(f.host.extension(ExtensionFixture::domain), s);
  domain.mount(mnt, "orvane:q1");
  ASSERT_TRUE(domain.waitUntilCurrent(kLimit));
  // Clearing the requests after the mount is current means the download check at the end sees only
  // what the listing and the thumbnail work sent.
  f.service.clearRequests();

  const fs::path design = mnt / "Design";
  std::set<std::string> listed;
  // Listing the folder is the only access to the files before the thumbnails are awaited; no file
  // is opened or read.
  for (const auto& entry : fs::directory_iterator(design)) listed.insert(entry.path().filename());
  EXPECT_EQ(listed, (std::set<std::string>{"a photo.png", "notes.txt", "sketch.jpg"}));
  ASSERT_TRUE(domain.waitForThumbnails(kLimit));

  const host::FreedesktopThumbnails cache(*s.thumbnailCacheHome);
  struct Case {
    std::string name;
    bool hasThumbnail;
  } cases[] = {{"a photo.png", true}, {"sketch.jpg", true}, {"notes.txt", false}};
  for (const auto& c : cases) {
    // Each image needs an entry in both the normal and the large folder; the text file must be
    // absent from both.
    for (auto folder : {host::ThumbnailFolder::normal, host::ThumbnailFolder::large}) {
      SCOPED_TRACE(c.name + (folder == host::ThumbnailFolder::normal ? " normal" : " large"));
      // The URI is built from the mounted path, the same path a file manager would hash to find
      // the thumbnail.
      const std::string uri = host::FreedesktopThumbnails::fileURI(design / c.name);
      const fs::path thumbnail = cache.thumbnailPath(uri, folder);
      ASSERT_EQ(fs::exists(thumbnail), c.hasThumbnail);
      if (!c.hasThumbnail) continue;
      struct stat st {};
      // The file's mtime is taken through the mount, so Thumb::MTime must match what the mount
      // reports; under the freedesktop thumbnail rules, a mismatch marks the thumbnail as stale.
      ASSERT_EQ(::stat((design / c.name).c_str(), &st), 0);
      auto text = host::test::pngText(host::test::readFile(thumbnail));
      std::map<std::string, std::string> fields(text.begin(), text.end());
      EXPECT_EQ(fields["Thumb::URI"], uri);
      EXPECT_EQ(fields["Thumb::MTime"], std::to_string(st.st_mtime));
    }
  }
  // No request may be a content download, and no query item may ask for hydration.
  for (const auto& r : f.service.requests()) {
    EXPECT_FALSE(r.path.starts_with("/download/")) << r.path;
    for (const auto& q : r.queryItems) EXPECT_NE(q.value, "hydration") << r.path;
  }
}

}  // namespace
}  // namespace orvane::test
