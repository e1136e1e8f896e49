/*
 * Tests that ContentHasher::sha256 returns a file's digest as lowercase hex, both for fixed
 * expected digests and against a one-shot crypto::sha256 of the same bytes at sizes around the
 * piece boundary. It also tests that an unreadable path throws FileReadError carrying the failing
 * step, the errno and the path. Each test gets its own temporary directory from the fixture, and
 * write() places files in it.
 */
#include "kit/writeback/ContentHasher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <regex>

#include "platform/crypto/Crypto.h"

namespace orvane {
namespace {

class ContentHasherTest : public testing::Test {
 protected:
  ContentHasherTest() {
    // Two random values go into the directory name so that concurrent runs get separate
    // directories.
    std::random_device random;
    directory_ = std::filesystem::temp_directory_path() /
                 ("orvane-digest-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(directory_);
  }
  ~ContentHasherTest() override {
    std::error_code ignored;
    // Owner permissions are given back to "locked" before the tree is removed; errors are ignored,
    // so this also passes when a test never made that file.
    std::filesystem::permissions(directory_ / "locked", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory_, ignored);
  }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = directory_ / name;
    // Binary mode and an explicit size keep NUL bytes and prevent newline translation. The
    // temporary stream closes at the end of the statement, so the bytes are on disk before the
    // path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::string randomBytes(std::size_t size) {
    // Seeding with the size makes the content the same for each size on every run, so a failing
    // case reproduces; each 64-bit draw is narrowed to one char.
    std::mt19937_64 generator(size);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(generator());
    return bytes;
  }

  std::filesystem::path directory_;
};

TEST_F(ContentHasherTest, KnownDigests) {
  struct Case {
    std::string bytes;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // The trace names the case by its size, since the million-byte input is too long to print.
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(ContentHasher::sha256(write("vector", c.bytes)), c.digest);
  }
}

// Around the piece boundary the digest must equal a one-shot digest of the same bytes: exactly
// one piece, one byte more (a second piece of one byte), and several pieces with a tail.
TEST_F(ContentHasherTest, FilesOfOneOrMorePiecesMatchOneShotDigest) {
  const std::regex form("[0-9a-f]{64}");
  // pieceSize - 1 stays within one piece, pieceSize fills exactly one, pieceSize + 1 adds a second
  // piece of one byte, and 2 * pieceSize + 17 is two full pieces plus a 17-byte tail.
  for (const std::size_t size : {ContentHasher::pieceSize - 1, ContentHasher::pieceSize,
                                 ContentHasher::pieceSize + 1, 2 * ContentHasher::pieceSize + 17}) {
    SCOPED_TRACE(size);
    const std::string bytes = randomBytes(size);
    const std::string digest = ContentHasher::sha256(write("content", bytes));
    EXPECT_EQ(digest, crypto::hexLower(crypto::sha256(bytes)));
    // The regex checks the form on its own: exactly 64 lowercase hex digits.
    EXPECT_TRUE(std::regex_match(digest, form)) << digest;
  }
}

TEST_F(ContentHasherTest, UnreadableFilesFailWithTheSystemError) {
  const auto missing = directory_ / "missing.bin";
  try {
    ContentHasher::sha256(missing);
    ADD_FAILURE() << "no error";
  } catch (const FileReadError& e) {
    EXPECT_EQ(e.kind, FileReadError::Kind::openFailed);
    EXPECT_EQ(e.errorNumber, ENOENT);
    EXPECT_EQ(e.path, missing);
  }

  // A directory opens but cannot be read.
  try {
    ContentHasher::sha256(directory_);
    ADD_FAILURE() << "no error";
  } catch (const FileReadError& e) {
    EXPECT_EQ(e.kind, FileReadError::Kind::readFailed);
    EXPECT_EQ(e.errorNumber, EISDIR);
  }

  if (::geteuid() != 0) {  // root reads whatever the mode says
    const auto locked = write("locked", "secret");
    // With no permission bits, open fails with EACCES.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    try {
      ContentHasher::sha256(locked);
      ADD_FAILURE() << "no error";
    } catch (const FileReadError& e) {
      EXPECT_EQ(e.kind, FileReadError::Kind::openFailed);
      EXPECT_EQ(e.errorNumber, EACCES);
    }
  }
}

}  // namespace
}  // namespace orvane
