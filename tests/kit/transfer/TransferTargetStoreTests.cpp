/*
 * Tests TransferTargetStore, which keeps a snapshot list of TransferTarget records and a default
 * quivel id in a defaults::UserDefaults file. It also checks the notification name of
 * TransferStagedSignal. The snapshot is stored as JSON bytes under snapshotKey and the default as
 * a string under defaultIdKey. Loading turns anything undecodable into an empty list,
 * resolvedDefault picks the snapshot target with the stored id or else the fallback, and failed
 * writes only log. Each fixture gets its own temporary directory, so no two tests share a file.
 */
#include "kit/transfer/TransferTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sync/DatabaseFixture.h"
#include "kit/transfer/TransferStagedSignal.h"
#include "platform/log/Log.h"

namespace orvane {
namespace {

using Targets = std::vector<TransferTarget>;

// a's name is also checked below never to show up in log lines.
const TransferTarget a{"q-a", "alice", "Alice's quivel"};
const TransferTarget b{"q-b", "bob", "Bob"};

class TransferTargetStoreTest : public ::testing::Test {
 protected:
  test::TemporaryDirectory directory;
  defaults::UserDefaults suite{directory.path() / "defaults.json"};
  TransferTargetStore store{suite};

  // Writes raw bytes under the snapshot key without going through saveSnapshot, so malformed
  // content can be planted.
  void storeSnapshotBytes(const std::string& text) {
    suite.setData(TransferTargetStore::snapshotKey, defaults::Bytes(text.begin(), text.end()));
  }
  std::string snapshotBytes() const {
    // An absent key reads as empty bytes, which gives an empty string.
    const auto bytes = suite.data(TransferTargetStore::snapshotKey).value.value_or(defaults::Bytes{});
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(TransferTargetStoreTest, SnapshotIsAJSONArrayInListOrder) {
  // Nothing stored yet loads as an empty list.
  EXPECT_EQ(store.loadSnapshot(), Targets{});

  store.saveSnapshot({a, b});
  EXPECT_EQ(store.loadSnapshot(), (Targets{a, b}));
  EXPECT_EQ(snapshotBytes(),
            R"([{"id":"q-a","username":"alice","name":"Alice's quivel"},{"id":"q-b","username":"bob","name":"Bob"}])");
  // The other program reads the same file.
  EXPECT_EQ(TransferTargetStore(defaults::UserDefaults(suite.file())).loadSnapshot(), (Targets{a, b}));

  // An empty list is stored as [] and the key stays; only clearSnapshot removes it.
  store.saveSnapshot({});
  EXPECT_EQ(snapshotBytes(), "[]");
  EXPECT_EQ(store.loadSnapshot(), Targets{});

  store.saveSnapshot({b});
  store.clearSnapshot();
  EXPECT_EQ(suite.data(TransferTargetStore::snapshotKey).status, defaults::ReadStatus::absent);
}

TEST_F(TransferTargetStoreTest, AnUndecodableSnapshotLoadsEmptyAndResolvesToTheFallback) {
  store.saveDefaultQuivelId("q-a");
  // Each of these fails as a whole: a missing username, a null username, a non-object element, an
  // object instead of an array, non-JSON, and empty bytes.
  for (const char* stored : {R"([{"id":"q-a","name":"A"}])", R"([{"id":"q-a","username":null,"name":"A"}])",
                             R"([{"id":"q-a","username":"alice","name":"A"}, 5])", R"({"id":"q-a"})", "not json", ""}) {
    SCOPED_TRACE(stored);
    storeSnapshotBytes(stored);
    EXPECT_EQ(store.loadSnapshot(), Targets{});
    // The default id q-a would match a in a readable snapshot, but here the snapshot loads empty,
    // so the fallback wins.
    EXPECT_EQ(store.resolvedDefault(b), b);
  }
  // Something other than data under the key.
  suite.set(TransferTargetStore::snapshotKey, json::Value(42));
  EXPECT_EQ(store.loadSnapshot(), Targets{});
}

TEST_F(TransferTargetStoreTest, UnknownKeysInTheSnapshotAreIgnored) {
  storeSnapshotBytes(R"([{"id":"q-a","username":"alice","name":"Alice's quivel","plan":"pro"}])");
  EXPECT_EQ(store.loadSnapshot(), Targets{a});
}

TEST_F(TransferTargetStoreTest, TargetsThatCannotBeEncodedLeaveThePreviousSnapshot) {
  store.saveSnapshot({a});
  // \xff is not valid UTF-8, so encoding fails and the earlier snapshot holding a stays in place.
  store.saveSnapshot({TransferTarget{"q-x", "x", "bad \xff name"}});
  EXPECT_EQ(store.loadSnapshot(), Targets{a});
}

TEST_F(TransferTargetStoreTest, DefaultIdIsStoredAsAStringAndRemovedByNone) {
  EXPECT_EQ(store.defaultQuivelId(), std::nullopt);
  store.saveDefaultQuivelId("q-b");
  EXPECT_EQ(store.defaultQuivelId(), "q-b");
  // The default is stored as a plain string under its own key.
  EXPECT_EQ(suite.string(TransferTargetStore::defaultIdKey).value, "q-b");
  store.saveDefaultQuivelId(std::nullopt);
  EXPECT_EQ(store.defaultQuivelId(), std::nullopt);
  // Saving nullopt removes the key instead of storing an empty string.
  EXPECT_EQ(suite.object(TransferTargetStore::defaultIdKey), std::nullopt);
}

TEST_F(TransferTargetStoreTest, ResolvedDefaultIsTheSnapshotsTargetWithTheStoredIdOrElseTheFallback) {
  store.saveSnapshot({a, b});
  struct Case {
    const char* name;
    std::optional<std::string> defaultId;
    std::optional<TransferTarget> fallback;
    std::optional<TransferTarget> expected;
  };
  // A stored default is used only when the snapshot holds a target with that exact id, so a case
  // difference such as Q-B counts as missing; otherwise the fallback, which may be empty, is
  // returned.
  const Case cases[] = {
      {"no default, fallback", std::nullopt, a, a},
      {"no default, no fallback", std::nullopt, std::nullopt, std::nullopt},
      {"default wins over any fallback", "q-b", a, b},
      {"default without fallback", "q-b", std::nullopt, b},
      {"default missing from the snapshot", "q-gone", a, a},
      {"default missing, no fallback", "q-gone", std::nullopt, std::nullopt},
      {"ids compare exactly", "Q-B", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.saveDefaultQuivelId(c.defaultId);
    EXPECT_EQ(store.resolvedDefault(c.fallback), c.expected);
  }
  // Resolving reads only: a stale default stays stored.
  EXPECT_EQ(store.defaultQuivelId(), "Q-B");
}

TEST_F(TransferTargetStoreTest, WritesThatFailNeverThrow) {
  // An empty file path makes every write fail.
  const TransferTargetStore nowhere{defaults::UserDefaults(std::filesystem::path())};
  log::ScopedCapture capture;
  EXPECT_NO_THROW(nowhere.saveSnapshot({a}));
  EXPECT_NO_THROW(nowhere.clearSnapshot());
  EXPECT_NO_THROW(nowhere.saveDefaultQuivelId("q-a"));
  EXPECT_NO_THROW(nowhere.saveDefaultQuivelId(std::nullopt));
  EXPECT_EQ(nowhere.loadSnapshot(), Targets{});
  // These five calls log four messages in all.
  EXPECT_EQ(capture.sink().messages().size(), 4u);
  for (const auto& line : capture.sink().messages()) {
    // Each line starts with the prefix and carries no target content, such as a's name.
    EXPECT_EQ(line.rfind("orvane transfer: ", 0), 0u) << line;
    EXPECT_EQ(line.find("Alice"), std::string::npos) << line;
  }
}

TEST(TransferTargetStoreDegraded, WithoutAGroupSuiteItLogsAndUsesTheStandardDefaults) {
  log::ScopedCapture capture;
  // With no suite, the store uses the standard defaults and logs that once.
  const TransferTargetStore store(std::nullopt);
  EXPECT_EQ(store.defaults().file(), defaults::UserDefaults::standard().file());
  EXPECT_EQ(capture.sink().messages(),
            std::vector<std::string>{
                "orvane transfer: TransferTargetStore degraded to .standard \u2014 App Group container unresolved"});
}

TEST(TransferStagedSignal, NameIsTheOneBothProgramsListenFor) {
  // Both programs must use this exact name to hear each other's signal.
  EXPECT_EQ(TransferStagedSignal::notificationName(), "app.orvane.desktop.transferStaged");
}

}  // namespace
}  // namespace orvane
