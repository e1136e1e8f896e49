#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/fileprovider/host/StagingArea.h"
#include "platform/fileprovider/host/StagingError.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {
namespace {

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct StagingFixture {
  StagingFixture() { std::ofstream(cache, std::ios::binary) << "cached"; }
  WriteOpen request(bool truncate, bool withCache) const {
    return {inode, "f1", "Docs/a.txt", ItemVersion{bytesOf("v1"), bytesOf("m1")},
            withCache ? std::optional(cache) : std::nullopt, truncate};
  }
  orvane::testing::ScratchHome home;
  std::filesystem::path cache = home.path() / "cache";
  std::shared_ptr<Replica> replica = std::make_shared<Replica>(home.path() / "r.sqlite", home.path() / "staging");
  StagingArea area{replica, home.path() / "staging"};
  Inode inode = replica->assignInode("f1");
};

TEST(StagingArea, OpenStagesACopyAndJournalsItBeforeReturning) {
  struct Case {
    const char* name;
    bool truncate;
    bool withCache;
    std::string contents;
  };
  const Case cases[] = {
      {"copy of the cached content", false, true, "cached"},
      {"O_TRUNC copies nothing", true, true, ""},
      {"O_TRUNC with nothing cached", true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StagingFixture f;
    const StagedOpen opened = f.area.open(f.request(c.truncate, c.withCache));
    const auto journal = f.replica->stagedWrites();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0], opened.write);
    EXPECT_EQ(journal[0].baseVersion, (ItemVersion{bytesOf("v1"), bytesOf("m1")}));
    EXPECT_FALSE(journal[0].provisional);
    EXPECT_EQ(readFile(f.area.fileOf(opened.write)), c.contents);
    EXPECT_EQ(readFile(f.cache), "cached");  // the cache is never written
  }
}

// Opens of a pending write share its file; once it is being sent, the file is left as the
// extension reads it and a new open stages the newest bytes again, behind it.
TEST(StagingArea, OpensShareAPendingFileButNeverTouchOneBeingSent) {
  StagingFixture f;
  const StagedOpen first = f.area.open(f.request(false, true));
  f.area.write(first.handle, 0, std::string_view("CACHED"));
  const StagedOpen second = f.area.open(f.request(false, true));
  EXPECT_EQ(second.write.row, first.write.row);
  EXPECT_FALSE(f.area.release(first.handle).has_value());
  EXPECT_EQ(f.area.release(second.handle), f.inode);
  EXPECT_EQ(f.area.stagedSize(f.inode), 6u);

  StagedWrite sending = first.write;
  sending.state = StagedState::sending;
  f.replica->updateStagedWrite(sending);
  const StagedOpen third = f.area.open(f.request(false, true));
  EXPECT_NE(third.write.row, first.write.row);
  EXPECT_EQ(third.write.identifier, "f1");
  f.area.write(third.handle, 6, std::string_view("!"));
  EXPECT_EQ(readFile(f.area.fileOf(first.write)), "CACHED");
  EXPECT_EQ(readFile(f.area.fileOf(third.write)), "CACHED!");
  EXPECT_EQ(f.replica->stagedWrites().size(), 2u);
  f.area.release(third.handle);

  // A new file gets a provisional identifier and an inode of its own.
  const StagedOpen made = f.area.create({"Docs/new.txt"});
  EXPECT_TRUE(made.write.provisional);
  EXPECT_EQ(f.replica->inodeOf(made.write.identifier), made.write.inode);
  EXPECT_THROW(f.area.write(12345, 0, std::string_view("x")), StagingError);
}

// A write-open that saw a staged copy, which was sent before the open reached the area, must not
// start from an empty file: an append would then send a version without the file's bytes.
TEST(StagingArea, AnOpenWithNothingToCopyIsRefusedNotStartedEmpty) {
  StagingFixture f;
  try {
    f.area.open(f.request(false, false));
    ADD_FAILURE() << "an empty staging file was made";
  } catch (const StagingError& e) {
    EXPECT_EQ(e.kind, StagingError::Kind::noContents);
  }
  EXPECT_TRUE(f.replica->stagedWrites().empty());

  // The journal tells a restarted host which rows a handle still wrote.
  const StagedOpen opened = f.area.open(f.request(false, true));
  EXPECT_EQ(f.replica->stagedWrites().at(0).state, StagedState::open);
  f.area.release(opened.handle);
}

}  // namespace
}  // namespace orvane::fileprovider::host
