/*
 * Builds the recent-Transfers list in two steps. fetchRecentTransfers runs per quivel on a worker:
 * it asks the service for page 1 of 20 and stamps each row with the quivel's id and the name from
 * usernameFor. mergeRecentTransfers then joins those answers, drops expired links, sorts and
 * trims. withoutTransfer takes one Transfer out of a list already built.
 */
#include "app/transfer/RecentTransfers.h"

#include <algorithm>

#include "app/transfer/Iso8601.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/transfer/TransferLog.h"
#include "kit/transfer/TransferServicing.h"

namespace orvane::app {

std::string usernameFor(const std::string& quivelId, const std::vector<TransferTarget>& targets,
                        const SyncDatabase* db) {
  // A target in the snapshot wins over the database, so the database is read only for quivels not
  // listed there.
  const auto at = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.id == quivelId; });
  if (at != targets.end()) return at->username;
  if (db != nullptr) {
    try {
      // A throwing read falls through to "" just like a missing row.
      if (auto name = db->domainUsername(quivelId)) return *name;
    } catch (const std::exception&) {
    }
  }
  return "";
}

std::optional<std::vector<TransferHistoryRow>> fetchRecentTransfers(const std::string& quivelId,
                                                                    const TransferServicing& service,
                                                                    const std::vector<TransferTarget>& targets,
                                                                    const SyncDatabase* db, std::stop_token stop) {
  TransferHistoryPage page;
  try {
    page = service.history(quivelId, 1, 20, stop);
  } catch (const std::exception& e) {
    // A stopped request is no failure of the service.
    if (!stop.stop_requested())
      transferLog().error("orvane transfer: recent-transfers fetch failed for quivel " + quivelId + ": " + e.what());
    return std::nullopt;
  }
  const std::string username = usernameFor(quivelId, targets, db);
  for (TransferHistoryRow& row : page.rows) {
    row.quivelId = quivelId;
    row.quivelUsername = username;
  }
  return std::move(page.rows);
}

std::optional<std::vector<TransferHistoryRow>> mergeRecentTransfers(
    std::vector<std::optional<std::vector<TransferHistoryRow>>> answers, std::chrono::system_clock::time_point now) {
  std::vector<TransferHistoryRow> rows;
  bool anyAnswer = false;
  for (auto& answer : answers) {
    if (!answer) continue;
    anyAnswer = true;
    for (TransferHistoryRow& row : *answer) {
      // An expiry text that does not parse counts as no expiry, so the row stays.
      const auto expiry = row.transfer.expiredAt ? parseInternetDateTime(*row.transfer.expiredAt) : std::nullopt;
      if (!expiry || *expiry > now) rows.push_back(std::move(row));
    }
  }
  // None keeps the list already shown, while answers that arrived with no live rows give an empty
  // list.
  if (!anyAnswer) return std::nullopt;
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // A row with no createdAt compares as "" and so sorts after every row that has text.
    return a.transfer.createdAt.value_or("") > b.transfer.createdAt.value_or("");
  });
  // Trimming after the sort keeps the five newest across all quivels, not five per quivel.
  if (rows.size() > recentTransfersKept) rows.resize(recentTransfersKept);
  return rows;
}

std::vector<TransferHistoryRow> withoutTransfer(std::vector<TransferHistoryRow> rows, const std::string& transferId) {
  std::erase_if(rows, [&](const auto& r) { return r.transfer.id == transferId; });
  return rows;
}

}  // namespace orvane::app
