/*
 * Mounts a tiny in-process FUSE file system and checks FuseSession from outside, through ordinary
 * file calls: while mounted it must read, list and refuse writes, and once unmounted the mount
 * folder must be empty again. HelloFileSystem answers each kernel request directly with
 * fuse_reply_* calls. It serves one read-only file under the root and refuses everything else with
 * EPERM or ENOENT. The fixture skips every test where FuseSession reports FUSE as unavailable, and
 * it creates the mount folder inside a scratch directory. Each test then builds its own session on
 * that folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {
namespace {

// A folder holding one read-only file "hello" and nothing else; every other call is refused.
class HelloFileSystem final : public FuseFileSystem {
 public:
  // Inode number of the only file; attributes() tells it from the root by comparing against
  // FUSE_ROOT_ID.
  static constexpr fuse_ino_t helloInode = 2;
  static constexpr std::string_view contents = "hello from the mount\n";

  void init(fuse_conn_info*) override {}
  // Answers only the name "hello" under the root; any other name or parent gets ENOENT, so the
  // mounted folder appears to hold nothing else.
  void lookup(fuse_req_t req, fuse_ino_t parent, std::string name) override {
    if (parent != FUSE_ROOT_ID || name != "hello") {
      fuse_reply_err(req, ENOENT);
      return;
    }
    fuse_entry_param entry{};
    entry.ino = helloInode;
    entry.attr = attributes(helloInode);
    fuse_reply_entry(req, &entry);
  }
  void forget(fuse_ino_t, std::uint64_t) override {}
  // Serves attributes for whatever inode is asked, valid for one second; attributes() treats every
  // inode other than the root as the file.
  void getattr(fuse_req_t req, fuse_ino_t ino) override {
    const struct stat st = attributes(ino);
    fuse_reply_attr(req, &st, 1.0);
  }
  void setattr(fuse_req_t req, fuse_ino_t, struct stat, int, std::optional<std::uint64_t>) override {
    fuse_reply_err(req, EPERM);
  }
  // Echoes the caller's file info back unchanged, so no handle is set; readdirplus and releasedir
  // ignore the handle anyway.
  void opendir(fuse_req_t req, fuse_ino_t, fuse_file_info fi) override { fuse_reply_open(req, &fi); }
  // Lists the single entry only when offset is 0; any later offset replies with an empty buffer,
  // which tells the kernel the listing is over.
  void readdirplus(fuse_req_t req, fuse_ino_t, std::size_t size, off_t offset, std::uint64_t) override {
    std::string buffer(size, '\0');
    std::size_t used = 0;
    if (offset == 0) {
      fuse_entry_param entry{};
      entry.ino = helloInode;
      entry.attr = attributes(helloInode);
      // The last argument is the offset the kernel passes back on its next call, so that call
      // arrives with offset 1 and gets nothing.
      used = fuse_add_direntry_plus(req, buffer.data(), size, "hello", &entry, 1);
      // fuse_add_direntry_plus returns the space the entry needs even when it does not fit; in
      // that case nothing is sent, and only an entry that was actually sent is counted.
      if (used > size) used = 0;
      else ++lookups;
    }
    fuse_reply_buf(req, buffer.data(), used);
  }
  void releasedir(fuse_req_t req, fuse_ino_t, std::uint64_t) override { fuse_reply_err(req, 0); }
  void mkdir(fuse_req_t req, fuse_ino_t, std::string, mode_t) override { fuse_reply_err(req, EPERM); }
  void unlink(fuse_req_t req, fuse_ino_t, std::string) override { fuse_reply_err(req, EPERM); }
  void rmdir(fuse_req_t req, fuse_ino_t, std::string) override { fuse_reply_err(req, EPERM); }
  void rename(fuse_req_t req, fuse_ino_t, std::string, fuse_ino_t, std::string, unsigned int) override {
    fuse_reply_err(req, EPERM);
  }
  void refuseSpecialFile(fuse_req_t req) override { fuse_reply_err(req, EPERM); }
  void open(fuse_req_t req, fuse_ino_t, fuse_file_info fi) override { fuse_reply_open(req, &fi); }
  void create(fuse_req_t req, fuse_ino_t, std::string, mode_t, fuse_file_info) override {
    fuse_reply_err(req, EPERM);
  }
  // Clamps the offset to the contents' length so a read past the end returns zero bytes; for
  // example offset 30 against 21 bytes of contents gives start 21 and an empty part.
  void read(fuse_req_t req, fuse_ino_t, std::size_t size, off_t offset, std::uint64_t) override {
    const auto start = std::min<std::size_t>(static_cast<std::size_t>(offset), contents.size());
    const auto part = contents.substr(start, size);
    fuse_reply_buf(req, part.data(), part.size());
  }
  void write(fuse_req_t req, fuse_ino_t, const char*, std::size_t, off_t, std::uint64_t) override {
    fuse_reply_err(req, EPERM);
  }
  void flush(fuse_req_t req, fuse_ino_t, std::uint64_t) override { fuse_reply_err(req, 0); }
  void fsync(fuse_req_t req, fuse_ino_t, bool, std::uint64_t) override { fuse_reply_err(req, 0); }
  void release(fuse_req_t req, fuse_ino_t, std::uint64_t) override { fuse_reply_err(req, 0); }
  void statfs(fuse_req_t req, fuse_ino_t) override {
    struct statvfs st {};
    fuse_reply_statfs(req, &st);
  }
  // With no attribute for getxattr and an empty list of size 0 from listxattr, extended-attribute
  // probes find nothing instead of failing.
  void getxattr(fuse_req_t req, fuse_ino_t, std::string, std::size_t) override { fuse_reply_err(req, ENODATA); }
  void listxattr(fuse_req_t req, fuse_ino_t, std::size_t) override { fuse_reply_xattr(req, 0); }

  // Counts directory entries that readdirplus actually fit into a reply.
  std::atomic<int> lookups = 0;

 private:
  // The root is a 0755 directory with two links; any other inode is a 0444 regular file whose size
  // is the contents' length, so the kernel and read() agree on where the file ends.
  static struct stat attributes(fuse_ino_t ino) {
    struct stat st {};
    st.st_ino = ino;
    if (ino == FUSE_ROOT_ID) {
      st.st_mode = S_IFDIR | 0755;
      st.st_nlink = 2;
    } else {
      st.st_mode = S_IFREG | 0444;
      st.st_nlink = 1;
      st.st_size = static_cast<off_t>(contents.size());
    }
    return st;
  }
};

class FuseSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails where FUSE cannot mount, and prints the reason with the skip.
    if (auto reason = FuseSession::unavailableReason()) GTEST_SKIP() << "FUSE cannot mount here: " << *reason;
    std::filesystem::create_directories(mountPoint);
  }
  orvane::testing::ScratchDirectory folder;
  // Declared after folder because members initialize in declaration order, so the scratch
  // directory exists before its path is taken.
  std::filesystem::path mountPoint = folder.path() / "mount";
  HelloFileSystem fileSystem;
};

TEST_F(FuseSessionTest, ServesTheFileSystemUntilUnmounted) {
  {
    // The session mounts on construction and unmounts when this block ends, which the emptiness
    // check after the block depends on.
    FuseSession session(fileSystem, mountPoint, "orvane:hello");
    std::ifstream in(mountPoint / "hello");
    std::stringstream read;
    read << in.rdbuf();
    EXPECT_EQ(read.str(), HelloFileSystem::contents);

    std::vector<std::string> names;
    // Only "hello" is expected: directory_iterator skips . and .., and readdirplus sends just the
    // one entry.
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"hello"});

    // Refusals come back as the errno the file system chose.
    EXPECT_NE(::symlink("hello", (mountPoint / "link").c_str()), 0);
    // errno is read right after each failing call, before another call can overwrite it.
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(::mkdir((mountPoint / "new").c_str(), 0755), 0);
    EXPECT_EQ(errno, EPERM);
  }
  // The folder is the empty one it was before the mount.
  EXPECT_TRUE(std::filesystem::is_empty(mountPoint));
}

// The unmount gets only 100 ms while a descriptor is still open; the test expects it to return
// anyway and cut the connection, so the later pread fails instead of reaching read().
TEST_F(FuseSessionTest, AnOpenFileDoesNotHoldUnmountPastItsGrace) {
  FuseSession session(fileSystem, mountPoint, "orvane:hello");
  const int fd = ::open((mountPoint / "hello").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  session.unmount(std::chrono::milliseconds(100));
  char byte = 0;
  EXPECT_LT(::pread(fd, &byte, 1, 0), 0);  // the connection is gone
  ::close(fd);
  EXPECT_TRUE(std::filesystem::is_empty(mountPoint));
}

// detachStaleMount must report false where nothing is mounted and true where it detached a live
// mount, after which the file is gone even though the session object still exists.
TEST_F(FuseSessionTest, AStaleMountIsDetached) {
  EXPECT_FALSE(detachStaleMount(mountPoint));
  FuseSession session(fileSystem, mountPoint, "orvane:hello");
  EXPECT_TRUE(detachStaleMount(mountPoint));
  EXPECT_FALSE(std::filesystem::exists(mountPoint / "hello"));
}

}  // namespace
}  // namespace orvane::fileprovider::host
