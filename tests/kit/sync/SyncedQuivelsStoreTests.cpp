/*
 * Tests SyncedQuivelsStore, which keeps the checked quivel ids and the owning user id in a
 * UserDefaults suite. The store tells an unset choice (nullopt) from an empty list, and it reads
 * stored values that are not a list of strings as empty. adoptOwner drops the choice only when a
 * different user's id is stored. Without a suite, the store falls back to the standard defaults
 * and logs one line. Failed writes are logged without the ids rather than thrown. Fixture tests
 * use a suite file under a scratch directory.
 */
#include "kit/sync/SyncedQuivelsStore.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/log/Log.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

class SyncedQuivelsStoreTest : public ::testing::Test {
 protected:
  orvane::testing::ScratchDirectory scratch;
  defaults::UserDefaults suite = defaults::UserDefaults::suite(scratch.path() / "group");
  // Declared after suite, because it is initialised from it.
  SyncedQuivelsStore store{suite};
};

TEST_F(SyncedQuivelsStoreTest, StoresTheChoiceAndTellsNoneFromEmpty) {
  EXPECT_EQ(store.checkedIds(), std::nullopt);

  store.setCheckedIds({"q-1", "q-2"});
  EXPECT_EQ(store.checkedIds(), (Ids{"q-1", "q-2"}));
  // The other program reads the same suite file.
  EXPECT_EQ(SyncedQuivelsStore(defaults::UserDefaults::suite(scratch.path() / "group")).checkedIds(),
            (Ids{"q-1", "q-2"}));

  store.setCheckedIds({});
  EXPECT_EQ(store.checkedIds(), Ids{});
}

TEST_F(SyncedQuivelsStoreTest, ClearForgetsTheChoiceButKeepsTheOwner) {
  store.adoptOwner("user-a");
  store.setCheckedIds({"q-1"});
  store.clear();
  EXPECT_EQ(store.checkedIds(), std::nullopt);
  // clear removes only the checked ids; the owner key survives, so a later adoptOwner can still
  // compare users.
  EXPECT_EQ(suite.string(SyncedQuivelsStore::ownerUserIdKey).value, "user-a");
}

TEST_F(SyncedQuivelsStoreTest, StoredValueThatIsNotAListOfStringsReadsAsEmpty) {
  for (const char* stored : {R"("q-1")", "5", "{}", R"(["q-1", 2])", R"(["q-1", null])", "true"}) {
    SCOPED_TRACE(stored);
    suite.set(SyncedQuivelsStore::checkedIdsKey, json::parse(stored));
    EXPECT_EQ(store.checkedIds(), Ids{});
  }
}

TEST_F(SyncedQuivelsStoreTest, AdoptOwnerDropsOnlyAnotherUsersChoice) {
  struct Case {
    const char* name;
    std::optional<json::Value> storedOwner;
    bool choiceKept;
  };
  const Case cases[] = {
      {"no owner yet: the first user keeps it", std::nullopt, true},
      {"same owner", json::Value("user-a"), true},
      {"another owner", json::Value("user-b"), false},
      {"owner that is not text counts as none", json::Value(42), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner is reset each round so a case does not see the previous case's adoption.
    suite.remove(SyncedQuivelsStore::ownerUserIdKey);
    if (c.storedOwner) suite.set(SyncedQuivelsStore::ownerUserIdKey, *c.storedOwner);
    store.setCheckedIds({"q-1"});

    store.adoptOwner("user-a");

    // Only a stored text owner that differs from the new one drops the choice; in every case the
    // new owner is then written.
    EXPECT_EQ(store.checkedIds(), c.choiceKept ? std::optional<Ids>(Ids{"q-1"}) : std::nullopt);
    EXPECT_EQ(suite.string(SyncedQuivelsStore::ownerUserIdKey).value, "user-a");
  }
}

TEST(SyncedQuivelsStoreWithoutSuite, SaysOnceThatItUsesTheStandardDefaults) {
  orvane::testing::ScratchHome home;
  log::ScopedCapture capture;

  SyncedQuivelsStore store(std::nullopt);
  store.adoptOwner("user-a");
  store.setCheckedIds({"q-1"});
  EXPECT_EQ(store.checkedIds(), Ids{"q-1"});

  const auto entries = capture.sink().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message,
            "orvane sync: SyncedQuivelsStore degraded to .standard \u2014 App Group container unresolved");
  EXPECT_EQ(entries[0].subsystem, "app.orvane.desktop");
  EXPECT_EQ(entries[0].category, "sync");
  // With no suite, the store writes to the standard defaults file under the scratch home.
  EXPECT_EQ(store.defaults().file(), home.path() / "config/orvane/defaults.json");
  EXPECT_EQ(defaults::UserDefaults::standard().stringList(SyncedQuivelsStore::checkedIdsKey).value, Ids{"q-1"});
}

TEST(SyncedQuivelsStoreUnwritable, FailedWritesAreLoggedNotThrown) {
  orvane::testing::ScratchDirectory scratch;
  std::ofstream(scratch.path() / "blocked") << "a file where the container belongs";
  // The suite path is a plain file, so each write to the suite fails.
  SyncedQuivelsStore store(defaults::UserDefaults::suite(scratch.path() / "blocked"));
  log::ScopedCapture capture;

  EXPECT_NO_THROW(store.setCheckedIds({"q-secret-id"}));
  EXPECT_NO_THROW(store.adoptOwner("user-secret-id"));
  EXPECT_NO_THROW(store.clear());
  // Nothing was stored, so the choice reads as unset rather than empty.
  EXPECT_EQ(store.checkedIds(), std::nullopt);

  const auto messages = capture.sink().messages();
  ASSERT_EQ(messages.size(), 3u);
  for (const auto& message : messages) {
    // Each of the three failed writes logs one line that starts with the sync prefix and leaves
    // out the ids it was given.
    EXPECT_EQ(message.rfind("orvane sync: ", 0), 0u) << message;
    EXPECT_EQ(message.find("secret-id"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace orvane
