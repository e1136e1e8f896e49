/*
 * Checks that computeMaterializedSize adds up the allocated space of the regular files under a
 * folder. Each case builds a tree in a fresh scratch directory and returns the files that should
 * count. The expected total is the lstat block size of just those files. So hidden, nested and
 * sparse files count by their blocks, while links, pipes and empty folders add nothing. A path
 * that is missing, or that is a plain file, is expected to give zero.
 */
#include "app/state/MaterializedSize.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/platform/container/ScratchHome.h"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so cases can name deep paths directly. The file is
// filled with the given number of 'x' bytes.
void write(const fs::path& file, std::size_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

// Uses lstat, so a link reports its own blocks and never its target's. st_blocks counts 512-byte
// units: 8 blocks give 4096. A failed lstat throws, which fails the test.
std::int64_t allocated(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) throw std::runtime_error("lstat " + file.string());
  return static_cast<std::int64_t>(info.st_blocks) * 512;
}

TEST(MaterializedSize, CountsTheAllocatedSpaceOfRegularFilesOnly) {
  struct Case {
    std::string name;
    // Builds the tree under root (and anything outside it under elsewhere); returns the files
    // that count.
    std::function<std::vector<fs::path>(const fs::path& root, const fs::path& elsewhere)> build;
  } cases[] = {
      {"empty folder", [](auto&, auto&) { return std::vector<fs::path>{}; }},
      {"hidden and nested files, a package's inside",
       [](const fs::path& root, auto&) {
         std::vector<fs::path> files{root / ".hidden", root / "a" / "b" / "c" / "deep.bin", root / ".cache" / "x",
                                     root / "Tool.app" / "Contents" / "binary"};
         for (auto& f : files) write(f, 9000);
         fs::create_directories(root / "empty" / "folder");
         return files;
       }},
      {"a sparse file counts its allocated blocks, not its length",
       [](const fs::path& root, auto&) {
         write(root / "sparse.img", 4096);
         // Grows the 4096-byte file to 64 MiB (64 << 20) without writing to it. Its length then
         // far exceeds its allocated blocks, and the expected value uses the blocks.
         fs::resize_file(root / "sparse.img", 64 << 20);
         return std::vector<fs::path>{root / "sparse.img"};
       }},
      {"links are not followed, to files or folders",
       [](const fs::path& root, const fs::path& elsewhere) {
         write(elsewhere / "big.bin", 1 << 20);
         write(elsewhere / "folder" / "inside.bin", 1 << 20);
         write(root / "own.bin", 5000);
         // Only own.bin counts. Following the file or folder link would add the 1 MiB files under
         // elsewhere, and following loop would reach root again.
         fs::create_symlink(elsewhere / "big.bin", root / "link-to-file");
         fs::create_directories(root / "sub");
         fs::create_directory_symlink(elsewhere / "folder", root / "sub" / "link-to-folder");
         fs::create_symlink(root / "nowhere", root / "dangling");
         fs::create_directory_symlink(root, root / "loop");
         return std::vector<fs::path>{root / "own.bin"};
       }},
      {"a pipe is neither opened nor counted",
       [](const fs::path& root, auto&) {
         // A failed mkfifo throws instead of letting an empty case pass. The expected total of
         // zero shows the pipe adds nothing.
         if (::mkfifo((root / "pipe").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
         return std::vector<fs::path>{};
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDirectory scratch;
    const auto root = scratch.path() / "Work";
    fs::create_directories(root);
    std::int64_t expected = 0;
    // elsewhere sits beside Work, outside the measured root, so its files can only count if links
    // are followed.
    for (auto& file : c.build(root, scratch.path() / "elsewhere")) expected += allocated(file);
    EXPECT_EQ(computeMaterializedSize(root), expected);
  }
}

TEST(MaterializedSize, AFolderThatCannotBeListedGivesZero) {
  testing::ScratchDirectory scratch;
  write(scratch.path() / "file", 100);
  // A missing path and a regular file both give 0 rather than an error.
  EXPECT_EQ(computeMaterializedSize(scratch.path() / "missing"), 0);
  EXPECT_EQ(computeMaterializedSize(scratch.path() / "file"), 0);
}

}  // namespace
}  // namespace orvane::app
