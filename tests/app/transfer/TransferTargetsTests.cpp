#include "app/transfer/TransferTargets.h"

#include <gtest/gtest.h>

#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::app {
namespace {

const TransferTarget a{"qa", "alpha", "Alpha"};
const TransferTarget b{"qb", "beta", "Beta"};
const TransferTarget c{"qc", "gamma", "Gamma"};

TEST(TransferTargets, NextTargetCyclesAndStartsOverOnAnUnknownId) {
  struct Case {
    const char* name;
    std::optional<std::string> after;
    std::vector<TransferTarget> list;
    std::optional<TransferTarget> next;
  };
  const Case cases[] = {
      {"empty list", "qa", {}, std::nullopt},
      {"no id", std::nullopt, {a, b, c}, a},
      {"middle", "qb", {a, b, c}, c},
      {"last wraps", "qc", {a, b, c}, a},
      {"unknown id", "zz", {a, b, c}, a},
      {"one entry", "qa", {a}, a},
      {"first of repeated ids", "qa", {a, b, a}, b},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(nextTarget(t.after, t.list), t.next);
  }
}

TEST(TransferTargets, FallbackDefaultAndResolvedTargetFollowTheirSources) {
  test::DatabaseFixture fixture;
  const SyncDatabase* db = fixture.db.get();
  fixture.db->upsertDomain("qd", "delta", "Delta");

  // Fallback: the first synced quivel, from the snapshot or the mirror, and nothing else.
  EXPECT_EQ(fallbackTarget({"qb", "qa"}, {a, b}, db), b);
  EXPECT_EQ(fallbackTarget({"qd"}, {a}, db), (TransferTarget{"qd", "delta", "Delta"}));
  EXPECT_EQ(fallbackTarget({"qx", "qa"}, {a, b}, db), std::nullopt);
  EXPECT_EQ(fallbackTarget({"qd"}, {a}, nullptr), std::nullopt);
  EXPECT_EQ(fallbackTarget({}, {c, a}, db), c);
  EXPECT_EQ(fallbackTarget({}, {}, db), std::nullopt);

  // Default: the stored id when the snapshot lists it; the mirror is not asked for it.
  EXPECT_EQ(defaultTarget("qb", {a, b}, a), b);
  EXPECT_EQ(defaultTarget("qd", {a, b}, a), a);
  EXPECT_EQ(defaultTarget(std::nullopt, {a, b}, std::nullopt), std::nullopt);

  TransferDraft draft;
  draft.domainId = "qd";
  EXPECT_EQ(resolvedTarget(draft, {a}, db), (TransferTarget{"qd", "delta", "Delta"}));
  draft.domainId = "qx";
  EXPECT_EQ(resolvedTarget(draft, {a}, db), (TransferTarget{"qx", "", ""}));
  // A stored target stands as it is, even when the snapshot knows more.
  draft.targetQuivelId = "qa";
  draft.targetQuivelName = "Renamed";
  EXPECT_EQ(resolvedTarget(draft, {a}, db), (TransferTarget{"qa", "", "Renamed"}));
}

}  // namespace
}  // namespace orvane::app
