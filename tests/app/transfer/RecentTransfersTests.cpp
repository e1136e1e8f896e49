/*
 * Checks mergeRecentTransfers, which merges the transfer-history answers of several quivels into
 * at most five rows. The result is nullopt only when every answer failed. Rows whose expiry is at
 * or before now are dropped, and rows whose expiry cannot be read are kept. The rest are ordered
 * by their creation text compared as strings, greatest first, with rows that have no creation text
 * last. withoutTransfer removes rows by transfer id, whatever their quivel.
 */
#include "app/transfer/RecentTransfers.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

using namespace std::chrono;

// Only id, creation text, expiry text and quivel are set. Creation texts may be any string, as the
// "5" to "1" rows show, because ordering compares text.
TransferHistoryRow row(std::string id, std::optional<std::string> created, std::optional<std::string> expires = {},
                       std::string quivel = "q1") {
  TransferHistoryRow r;
  r.transfer.id = std::move(id);
  r.transfer.createdAt = std::move(created);
  r.transfer.expiredAt = std::move(expires);
  r.quivelId = std::move(quivel);
  return r;
}

std::vector<std::string> ids(const std::vector<TransferHistoryRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.transfer.id);
  return out;
}

// A fixed instant for the expiry checks, so results never depend on the real clock.
const auto now = sys_days{2026y / 7 / 1} + 12h;

TEST(RecentTransfers, MergesDropsExpiredLinksOrdersByTextAndKeepsFive) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::vector<TransferHistoryRow>>> answers;
    std::optional<std::vector<std::string>> shown;
  };
  // In the expiry case, "past" lies one second before now and "now" equals it, so both go.
  // "later", at midnight +02:00, is 22:00 UTC on the same day as now and so still lies ahead.
  // "junk" cannot be read and is kept.
  const Case cases[] = {
      {"every quivel failed", {std::nullopt, std::nullopt}, std::nullopt},
      {"every quivel empty", {std::vector<TransferHistoryRow>{}, std::vector<TransferHistoryRow>{}},
       std::vector<std::string>{}},
      {"one failed, others merged by creation text",
       {std::vector{row("a", "2026-06-01T00:00:00Z"), row("b", "2026-06-03T00:00:00Z")}, std::nullopt,
        std::vector{row("c", "2026-06-02T00:00:00Z", {}, "q3")}},
       std::vector<std::string>{"b", "c", "a"}},
      {"expiry: past, now, future with fraction, future, unreadable",
       {std::vector{row("past", "5", "2026-07-01T11:59:59Z"), row("now", "4", "2026-07-01T12:00:00Z"),
                    row("soon", "3", "2026-07-01T12:00:00.001Z"), row("later", "2", "2026-07-02T00:00:00+02:00"),
                    row("junk", "1", "next week")}},
       std::vector<std::string>{"soon", "later", "junk"}},
      // 'Z' sorts after '.', so the whole-second text comes first though it is the earlier instant.
      {"same second, text decides",
       {std::vector{row("fraction", "2026-06-01T10:00:00.900Z"), row("whole", "2026-06-01T10:00:00Z")}},
       std::vector<std::string>{"whole", "fraction"}},
      {"equal texts keep answer order, no text last",
       {std::vector{row("none", std::nullopt), row("x1", "2026-06-01T00:00:00Z")},
        std::vector{row("x2", "2026-06-01T00:00:00Z")}},
       std::vector<std::string>{"x1", "x2", "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merged = mergeRecentTransfers(c.answers, now);
    ASSERT_EQ(merged.has_value(), c.shown.has_value());
    if (merged) {
      EXPECT_EQ(ids(*merged), *c.shown);
    }
  }

  std::vector<TransferHistoryRow> twelve;
  // Days 10 to 21 all have two digits, so text order matches day order. Only the five greatest,
  // t21 down to t17, remain.
  for (int i = 10; i < 22; ++i) twelve.push_back(row("t" + std::to_string(i), "2026-06-" + std::to_string(i) + "T00:00:00Z"));
  const auto merged = mergeRecentTransfers({twelve}, now);
  ASSERT_TRUE(merged);
  EXPECT_EQ(ids(*merged), (std::vector<std::string>{"t21", "t20", "t19", "t18", "t17"}));
}

TEST(RecentTransfers, RevokingRemovesEveryRowOfThatTransfer) {
  // Transfer a has rows under q1 and q2; both must go, leaving only b.
  const std::vector rows{row("a", "3", {}, "q1"), row("b", "2"), row("a", "1", {}, "q2")};
  EXPECT_EQ(ids(withoutTransfer(rows, "a")), (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace orvane::app
