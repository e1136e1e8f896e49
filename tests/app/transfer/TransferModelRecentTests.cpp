/*
 * Tests the recent-transfers list, which merges each synced quivel's history newest first, drops
 * transfers already expired at the clock's wall time, and labels each row with its quivel id and a
 * user name from the target snapshot or the mirror. A refresh that fails for every quivel keeps
 * the previous list. Revoking removes a transfer's rows only after the service's expire call
 * succeeds, and a copied share link uses the quivel's user name as a subdomain of the web address.
 */
#include <gtest/gtest.h>

#include <QThreadPool>

#include "platform/log/Log.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

// Builds a history row with only the transfer id, creation time and optional expiry set, which is
// all the merge and the link use.
TransferHistoryRow row(std::string id, std::string created, std::optional<std::string> expires = std::nullopt) {
  TransferHistoryRow r;
  r.transfer.id = std::move(id);
  r.transfer.createdAt = std::move(created);
  r.transfer.expiredAt = std::move(expires);
  return r;
}

// Three synced quivels: q1 named by the target snapshot, q2 by the mirror, q3 by neither.
struct Recent : TransferModelFixture {
  void SetUp() override {
    synced = {"q1", "q2", "q3"};
    // Only q1 is named here, so its user name can come from the snapshot alone.
    TransferTargetStore(defaults::UserDefaults(directory.path() / "group.json")).saveSnapshot({{"q1", "acme", "Acme"}});
    // q2 is named only through the mirror database, so its label shows the mirror is consulted
    // too.
    database->upsertDomain("q2", "bolt", "Bolt");
    // The manual clock's wall time is 2026-07-01.
    service->setHistory("q1", {{row("A", "2026-06-03T10:00:00Z"), row("gone", "2026-06-05T00:00:00Z",
                                                                       "2026-06-30T00:00:00Z")},
                               2});
    // B's expiry carries a fractional second and still lies after the clock's time, so B is kept.
    service->setHistory("q2", {{row("B", "2026-06-04T10:00:00Z", "2026-07-08T00:00:00.5Z")}, 1});
    service->setHistory("q3", {{row("C", "2026-06-02T10:00:00Z"), row("A", "2026-06-01T00:00:00Z")}, 2});
  }

  static std::vector<std::pair<std::string, std::string>> shown(const app::TransferModel& model) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : model.recentTransfers()) out.emplace_back(r.transfer.id, r.quivelId + ":" + r.quivelUsername);
    return out;
  }

  log::ScopedCapture capture;
};

TEST_F(Recent, MergesTheQuivelsAnswersAndKeepsTheLastListWhenAllFail) {
  auto model = makeModel();
  await(model->refreshRecentTransfers());
  using Shown = std::vector<std::pair<std::string, std::string>>;
  // The order follows creation time, newest first: B on the 4th, A on the 3rd, C on the 2nd, q3's
  // A on the 1st. "gone" is missing because it expired before the clock's time. q3 has no user
  // name anywhere, so its label ends at the colon.
  const Shown all = {{"B", "q2:bolt"}, {"A", "q1:acme"}, {"C", "q3:"}, {"A", "q3:"}};
  EXPECT_EQ(shown(*model), all);

  // One worker, so the calls come in quivel order and the second one fails.
  QThreadPool& pool = *QThreadPool::globalInstance();
  const int threads = pool.maxThreadCount();
  pool.setMaxThreadCount(1);
  // With one worker the fetches run q1, q2, q3, so the pass goes to q1 and the failure lands on
  // q2. Only q2's row B drops out.
  service->passNext(Op::history);
  service->failNext(Op::history, std::runtime_error("offline"));
  await(model->refreshRecentTransfers());
  EXPECT_EQ(shown(*model), (Shown{{"A", "q1:acme"}, {"C", "q3:"}, {"A", "q3:"}}));
  EXPECT_EQ(capture.sink().messages().back(), "orvane transfer: recent-transfers fetch failed for quivel q2: offline");
  pool.setMaxThreadCount(threads);

  // One failure per synced quivel, so every fetch fails and the earlier list stays.
  for (int i = 0; i < 3; ++i) service->failNext(Op::history, std::runtime_error("offline"));
  await(model->refreshRecentTransfers());
  EXPECT_EQ(shown(*model), (Shown{{"A", "q1:acme"}, {"C", "q3:"}, {"A", "q3:"}}));
  EXPECT_EQ(capture.sink().messages().back(),
            "orvane transfer: recent-transfers refresh failed for all quivels, keeping last-known list");

  // With no synced quivels at all, the refresh gives an empty list and does not keep the old one.
  synced.clear();
  await(model->refreshRecentTransfers());
  EXPECT_TRUE(model->recentTransfers().empty());
}

TEST_F(Recent, RevokeRemovesEveryRowOfTheTransferOnlyWhenTheServiceAgreed) {
  auto model = makeModel();
  await(model->refreshRecentTransfers());
  // Index 1 is q1's A in the merged order checked above.
  const TransferHistoryRow a = model->recentTransfers()[1];
  ASSERT_EQ(a.transfer.id, "A");

  service->failNext(Op::expire, std::runtime_error("refused"));
  await(model->revoke(a));
  // The refused expire leaves all four rows in place.
  EXPECT_EQ(model->recentTransfers().size(), 4u);
  EXPECT_EQ(capture.sink().messages().back(), "orvane transfer: expire failed for A: refused");

  await(model->revoke(a));
  const auto expires = service->calls(Op::expire);
  ASSERT_EQ(expires.size(), 2u);
  EXPECT_EQ(expires[1].transferId, "A");
  EXPECT_EQ(expires[1].quivelId, "q1");
  using Shown = std::vector<std::pair<std::string, std::string>>;
  // Both A rows go, q1's and q3's, because they share the transfer id. The expire call named q1,
  // the quivel of the row passed in.
  EXPECT_EQ(shown(*model), (Shown{{"B", "q2:bolt"}, {"C", "q3:"}}));
}

TEST_F(Recent, ACopiedLinkNamesTheQuivelsHostWhenItHasOne) {
  auto model = makeModel();
  await(model->refreshRecentTransfers());
  model->copyShareLink(model->recentTransfers()[0]);  // q2, "bolt"
  model->copyShareLink(model->recentTransfers()[2]);  // q3, no user name
  // "bolt" becomes a host in front of the web address. q3 has no user name, so its link uses the
  // web host as it is.
  EXPECT_EQ(clipboard, (std::vector<std::string>{"https://bolt.orvane.example/download/B",
                                                 "https://orvane.example/download/C"}));
}

}  // namespace
}  // namespace orvane::test
