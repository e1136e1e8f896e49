/*
 * Checks the freedesktop thumbnail cache writer. It covers how an absolute path becomes an escaped
 * file URI, how the URI's MD5 hex names a PNG under thumbnails/normal or thumbnails/large, where
 * the cache home comes from, and what store() writes. Stored PNGs are parsed with the TestImages
 * helpers to check chunk CRCs, the Thumb::URI and Thumb::MTime text fields, the decoded size and
 * the file modes. Refused images and unwritable homes must report the right ThumbnailError kind
 * and leave no file behind. isCurrent() is checked against the URI, mtime and size folder that
 * store() used.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/fileprovider/host/FreedesktopThumbnails.h"
#include "platform/fileprovider/host/ThumbnailError.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/fileprovider/host/TestImages.h"

namespace orvane::fileprovider::host::test {
namespace {

namespace fs = std::filesystem;

// Written back as the decimal text "1700000000" in Thumb::MTime.
constexpr std::int64_t mtime = 1700000000;

// Keeps the permission bits, including setuid, setgid and sticky. If stat fails, the
// zero-initialized struct yields 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Uses the error_code overloads, so a folder that was never created gives an empty list instead of
// throwing.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  return out;
}

// A PNG that already carries thumbnail fields of another file and a field of its own.
std::string pngWithOldFields() {
  std::string png = makePng(40, 30);
  // Builds one tEXt chunk: a 4-byte big-endian length, then the type and data, then a CRC.
  auto chunk = [](const std::string& keyword, const std::string& text) {
    std::string body = "tEXt" + keyword + std::string(1, '\0') + text;
    std::string out;
    // The length counts only keyword, NUL and text, which is the body minus its 4-byte type; the
    // one-element loop just writes it big-endian.
    for (std::uint32_t v : {static_cast<std::uint32_t>(body.size() - 4)}) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
    }
    out += body;
    // As PNG requires, the CRC covers the type and data but not the length.
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(crc >> s));
    return out;
  };
  // 8 signature bytes plus the IHDR chunk (12 bytes of length, type and CRC around 13 bytes of
  // data) gives 33, so the old fields go straight after IHDR.
  std::size_t afterHeader = 8 + 12 + 13;
  return png.substr(0, afterHeader) + chunk("Thumb::URI", "file:///old") + chunk("Software", "painter") +
         chunk("Thumb::MTime", "1") + png.substr(afterHeader);
}

// Unreserved and sub-delimiter characters stay as they are; everything else is percent-encoded
// with uppercase hex, one UTF-8 byte at a time, so "é" becomes %C3%A9.
TEST(FreedesktopThumbnails, FileURIsAreEscapedAsTheFileManagersEscapeThem) {
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
      {"/home/u/Orvane/Acme/a b#1%?.png", "file:///home/u/Orvane/Acme/a%20b%231%25%3F.png"},
      {"/x/-_.!~*'()@&=+$,:", "file:///x/-_.!~*'()@&=+$,:"},
      {"/x/;[]<>\"`{|}^\\", "file:///x/%3B%5B%5D%3C%3E%22%60%7B%7C%7D%5E%5C"},
      {"/x/Caf\xc3\xa9\t.jpg", "file:///x/Caf%C3%A9%09.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FreedesktopThumbnails::fileURI(c.path), c.uri);
  }
  try {
    FreedesktopThumbnails::fileURI("relative/me.png");
    ADD_FAILURE() << "a relative path has no URI";
  } catch (const ThumbnailError& e) {
    EXPECT_EQ(e.kind, ThumbnailError::Kind::notAbsolute);
  }
}

// Both sizes use the same hashed file name; only the folder differs.
TEST(FreedesktopThumbnails, NamedByTheMD5OfTheURIInTheSizesFolder) {
  FreedesktopThumbnails cache("/c");
  EXPECT_EQ(cache.thumbnailPath("file:///home/jens/photos/me.png", ThumbnailFolder::normal),
            "/c/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
  EXPECT_EQ(cache.thumbnailPath("file:///home/jens/photos/me.png", ThumbnailFolder::large),
            "/c/thumbnails/large/c6ee772d9e49320e97ec29a7eb5b1697.png");
}

// XDG_CACHE_HOME is used only when it is set, non-empty and absolute; otherwise the result is
// HOME/.cache, and with neither variable set there is no cache home.
TEST(FreedesktopThumbnails, CacheHomeFromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<fs::path> expected;
  } cases[] = {
      {"/xdg/cache", "/home/u", "/xdg/cache"},
      {"relative/cache", "/home/u", "/home/u/.cache"},
      {"", "/home/u", "/home/u/.cache"},
      {nullptr, "/home/u", "/home/u/.cache"},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    EXPECT_EQ(FreedesktopThumbnails::cacheHomeFrom(c.xdg, c.home), c.expected);
  }
}

// The longest side is scaled to 128 for normal or 256 for large with the aspect ratio kept and
// rounded: 300×200 gives 128×85.3, so 128×85, and 256×170.7, so 256×171. Smaller images are never
// enlarged.
TEST(FreedesktopThumbnails, StoresAPngThumbnailCarryingTheFileURIAndMTime) {
  struct Case {
    const char* name;
    std::string image;
    ThumbnailFolder folder;
    Dimensions expected;
    bool keptAsItIs;  // the original's chunks follow the new fields unchanged
  } cases[] = {
      {"small png kept", makePng(100, 50, 4), ThumbnailFolder::normal, {100, 50}, true},
      {"wide png scaled for normal", makePng(300, 150), ThumbnailFolder::normal, {128, 64}, false},
      {"tall png scaled for large", makePng(150, 600, 4), ThumbnailFolder::large, {64, 256}, false},
      {"jpeg scaled for normal", makeJpeg(300, 200), ThumbnailFolder::normal, {128, 85}, false},
      {"jpeg scaled for large", makeJpeg(300, 200), ThumbnailFolder::large, {256, 171}, false},
      {"small jpeg never enlarged", makeJpeg(64, 48), ThumbnailFolder::large, {64, 48}, false},
      {"old fields replaced", pngWithOldFields(), ThumbnailFolder::normal, {40, 30}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDirectory scratch;
    fs::path home = scratch.path() / "cache";
    FreedesktopThumbnails cache(home);
    std::string uri = FreedesktopThumbnails::fileURI("/home/u/Orvane/Acme/a b.png");
    cache.store(uri, mtime, c.image, c.folder);

    fs::path file = cache.thumbnailPath(uri, c.folder);
    // Only the final file is in the folder, so no temporary file is left from the write.
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(modeOf(file), 0600u);
    // The cache home, thumbnails and the size folder are each 0700, and the file itself is 0600.
    for (const auto& folder : {home, home / "thumbnails", file.parent_path()}) EXPECT_EQ(modeOf(folder), 0700u);

    std::string png = readFile(file);
    auto chunks = pngChunks(png);
    ASSERT_TRUE(chunks);
    for (const auto& chunk : *chunks) EXPECT_TRUE(chunk.crcMatches) << chunk.type;
    ASSERT_GE(chunks->size(), 4u);
    EXPECT_EQ((*chunks)[0].type, "IHDR");
    EXPECT_EQ(chunks->back().type, "IEND");
    auto fields = pngText(png);
    // Only Thumb:: fields are compared, so exactly one URI and one MTime must remain: the old ones
    // are replaced, not duplicated.
    std::erase_if(fields, [](const auto& f) { return !f.first.starts_with("Thumb::"); });
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"Thumb::URI", uri},
                                                                        {"Thumb::MTime", "1700000000"}}));
    EXPECT_EQ(decodedSize(png), c.expected);
    // A PNG already within the limit is copied chunk for chunk, with the two new fields inserted
    // right after IHDR.
    if (c.keptAsItIs) {
      auto original = pngChunks(c.image);
      ASSERT_TRUE(original);
      ASSERT_EQ(chunks->size(), original->size() + 2);
      // Starts after the original IHDR; each later chunk sits two places further on because of the
      // two inserted fields.
      for (std::size_t i = 1; i < original->size(); ++i) EXPECT_EQ((*chunks)[i + 2].data, (*original)[i].data);
    }
  }
  // Only the thumbnail fields go; the image's own stay.
  testing::ScratchDirectory scratch;
  FreedesktopThumbnails cache(scratch.path());
  cache.store("file:///a", mtime, pngWithOldFields(), ThumbnailFolder::normal);
  auto fields = pngText(readFile(cache.thumbnailPath("file:///a", ThumbnailFolder::normal)));
  EXPECT_EQ(std::count(fields.begin(), fields.end(), std::pair<std::string, std::string>{"Software", "painter"}), 1);
  // Three fields: the image's own Software field plus the new URI and MTime.
  EXPECT_EQ(fields.size(), 3u);
}

TEST(FreedesktopThumbnails, RefusedImagesLeaveNothingBehind) {
  // A header claiming a huge image, so decoding it would take gigabytes.
  auto huge = [] {
    std::string png = makePng(8, 8);
    // The IHDR chunk is the 25 bytes after the signature: length, type, 13 data bytes and CRC.
    std::string ihdr = png.substr(8, 25);
    // Within that chunk, offsets 8 and 12 hold width and height, right after the length and the
    // type.
    for (std::size_t at : {8u, 12u}) {
      ihdr[at] = 0x00, ihdr[at + 1] = 0x01, ihdr[at + 2] = 0x00, ihdr[at + 3] = 0x00;  // 65536 px
    }
    // Recomputes the CRC over the type and data, 17 bytes, so the header is well-formed and only
    // its size can cause the refusal.
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data() + 4), 17));
    for (int i = 0; i < 4; ++i) ihdr[21 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png.substr(0, 8) + ihdr + png.substr(33);
  };
  struct Case {
    const char* name;
    std::string image;
  } cases[] = {
      {"not an image", "PNG but not really"},
      {"empty", ""},
      {"truncated png", makePng(300, 300).substr(0, 200)},
      {"huge png", huge()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDirectory scratch;
    FreedesktopThumbnails cache(scratch.path());
    try {
      cache.store("file:///a.png", mtime, c.image, ThumbnailFolder::normal);
      ADD_FAILURE() << "stored";
    } catch (const ThumbnailError& e) {
      EXPECT_EQ(e.kind, ThumbnailError::Kind::undecodable);
    }
    // The folder stays empty, or never exists; namesIn gives an empty list either way.
    EXPECT_TRUE(namesIn(cache.folderPath(ThumbnailFolder::normal)).empty());
  }
}

TEST(FreedesktopThumbnails, AnUnwritableCacheIsAWriteFailure) {
  testing::ScratchDirectory scratch;
  std::ofstream(scratch.path() / "file") << "x";
  // A regular file in the path makes creating the directories fail with ENOTDIR, which is reported
  // as writeFailed carrying the OS error.
  FreedesktopThumbnails cache(scratch.path() / "file" / "cache");
  try {
    cache.store("file:///a.png", mtime, makePng(4, 4), ThumbnailFolder::normal);
    ADD_FAILURE() << "stored";
  } catch (const ThumbnailError& e) {
    EXPECT_EQ(e.kind, ThumbnailError::Kind::writeFailed);
    EXPECT_EQ(e.osError, ENOTDIR);
  }
}

TEST(FreedesktopThumbnails, CurrentOnlyForTheSameURIAndMTime) {
  testing::ScratchDirectory scratch;
  FreedesktopThumbnails cache(scratch.path());
  EXPECT_FALSE(cache.isCurrent("file:///a.png", mtime, ThumbnailFolder::normal));
  cache.store("file:///a.png", mtime, makePng(4, 4), ThumbnailFolder::normal);
  EXPECT_TRUE(cache.isCurrent("file:///a.png", mtime, ThumbnailFolder::normal));
  // A different mtime, size folder or URI each makes the thumbnail not current.
  EXPECT_FALSE(cache.isCurrent("file:///a.png", mtime + 1, ThumbnailFolder::normal));
  EXPECT_FALSE(cache.isCurrent("file:///a.png", mtime, ThumbnailFolder::large));
  EXPECT_FALSE(cache.isCurrent("file:///b.png", mtime, ThumbnailFolder::normal));

  // A newer version replaces the file in place.
  cache.store("file:///a.png", mtime + 1, makePng(4, 4), ThumbnailFolder::normal);
  EXPECT_TRUE(cache.isCurrent("file:///a.png", mtime + 1, ThumbnailFolder::normal));
  EXPECT_EQ(namesIn(cache.folderPath(ThumbnailFolder::normal)).size(), 1u);
}

}  // namespace
}  // namespace orvane::fileprovider::host::test
