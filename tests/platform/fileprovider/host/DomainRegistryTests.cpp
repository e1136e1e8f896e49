/*
 * Tests DomainRegistry, which keeps the list of domains in a file under one folder and gives each
 * domain a mount folder under a second folder. Every step builds a new registry from the two
 * paths, so each check goes through the file rather than state held in memory. The tests cover
 * adding, renaming and removing, two writers adding at once, and refusing file contents that are
 * not a list of domains.
 */
#include "platform/fileprovider/host/DomainRegistry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "platform/fileprovider/host/DomainControlError.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {

// Lets gtest print a RegisteredDomain in failure messages instead of raw bytes.
void PrintTo(const RegisteredDomain& d, std::ostream* out) {
  *out << "{" << d.id << ", " << d.displayName << ", " << d.mountFolder << "}";
}

namespace {

namespace fs = std::filesystem;

class DomainRegistryTest : public ::testing::Test {
 protected:
  fs::path folder() const { return scratch.path() / "FileProvider"; }
  fs::path mounts() const { return scratch.path() / "Orvane"; }
  DomainRegistry registry() const { return DomainRegistry(folder(), mounts()); }

  testing::ScratchDirectory scratch;
};

TEST_F(DomainRegistryTest, AddRenameRemoveRoundTripThroughTheFile) {
  EXPECT_TRUE(registry().read().empty());
  registry().add({"q1", "Work"});
  // The second domain's display name is already taken, so its folder is the name with " (2)"
  // appended.
  registry().add({"q2", "Work"});  // same name, so a numbered folder
  registry().add({"q1", "Work"});  // already listed: unchanged

  const std::vector<RegisteredDomain> added{{"q1", "Work", (mounts() / "Work").string()},
                                            {"q2", "Work", (mounts() / "Work (2)").string()}};
  EXPECT_EQ(registry().read(), added);

  // q1's folder is mounted (so not empty) when it is renamed.
  fs::create_directories(mounts() / "Work");
  std::ofstream(mounts() / "Work" / "served") << "x";
  // While its folder holds files, re-adding q1 under the same name keeps that folder; a new name
  // gives q1 a new folder.
  EXPECT_EQ(registry().add({"q1", "Work"}).mountFolder, (mounts() / "Work").string());
  EXPECT_EQ(registry().add({"q1", "Plans"}).mountFolder, (mounts() / "Plans").string());

  // remove returns the removed domain the first time and nullopt once it is gone.
  EXPECT_EQ(registry().remove("q2"), added[1]);
  EXPECT_EQ(registry().remove("q2"), std::nullopt);
  const RegisteredDomain renamed{"q1", "Plans", (mounts() / "Plans").string()};
  EXPECT_EQ(registry().read(), std::vector<RegisteredDomain>{renamed});
  EXPECT_EQ(registry().find("q1"), renamed);
  // No temporary file may be left next to the list after the writes.
  EXPECT_FALSE(fs::exists(folder() / "domains.json.tmp"));
}

TEST_F(DomainRegistryTest, ConcurrentWritersLoseNoDomain) {
  constexpr int perWriter = 25;
  std::latch start(2);
  // Each writer has its own registry, and both start together at the latch so their adds
  // interleave; all 50 domains must survive, and each must get a distinct folder although all
  // share one display name.
  auto writer = [&](const std::string& prefix) {
    DomainRegistry own(folder(), mounts());
    start.arrive_and_wait();
    for (int i = 0; i < perWriter; ++i) own.add({prefix + std::to_string(i), "Shared"});
  };
  std::thread a(writer, "a");
  std::thread b(writer, "b");
  a.join();
  b.join();

  const auto domains = registry().read();
  ASSERT_EQ(domains.size(), 2u * perWriter);
  std::set<std::string> folders;
  for (const auto& d : domains) folders.insert(d.mountFolder);
  EXPECT_EQ(folders.size(), domains.size()) << "two domains were given one folder";
}

TEST_F(DomainRegistryTest, RefusesWhatIsNotAListOfDomains) {
  struct Case {
    std::string bytes;
  } cases[] = {{"not json"}, {"{}"}, {R"([{"id":"q1","displayName":"Work"}])"}};
  fs::create_directories(folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // trunc replaces the previous case's bytes so each case is read on its own.
    std::ofstream(folder() / "domains.json", std::ios::trunc) << c.bytes;
    try {
      registry().add({"q2", "Other"});
      FAIL() << "expected registryUnreadable";
    } catch (const DomainControlError& error) {
      EXPECT_EQ(error.kind, DomainControlError::Kind::registryUnreadable);
    }
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host
