#pragma once

// The recent-Transfers list: each synced quivel's first history page, merged, links that have
// expired left out, newest first by the creation text, five kept.

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/transfer/TransferRecords.h"
#include "kit/transfer/TransferTarget.h"

namespace orvane {
class SyncDatabase;
class TransferServicing;
}  // namespace orvane

namespace orvane::app {

inline constexpr std::size_t recentTransfersKept = 5;

// The snapshot target's user name, else the mirror's domain row's, else "" (a failed read is no
// answer). Blocking read.
std::string usernameFor(const std::string& quivelId, const std::vector<TransferTarget>& targets,
                        const SyncDatabase* db);

// The quivel's first page of 20, each row with the quivel's id and user name filled in; none when
// the request fails, with a log line. Blocking: run it on a worker.
std::optional<std::vector<TransferHistoryRow>> fetchRecentTransfers(const std::string& quivelId,
                                                                    const TransferServicing& service,
                                                                    const std::vector<TransferTarget>& targets,
                                                                    const SyncDatabase* db, std::stop_token stop);

// The list to show from each quivel's answer (none for a failed one), in answer order: none when
// every quivel failed, so the last list stays. A row stays unless its expiry reads as a date at or
// before now; rows are ordered by their creation text, largest first (the text, not the instant;
// equal texts keep their order; no text sorts last), and the first five are kept. Pure.
std::optional<std::vector<TransferHistoryRow>> mergeRecentTransfers(
    std::vector<std::optional<std::vector<TransferHistoryRow>>> answers, std::chrono::system_clock::time_point now);

// The list without every row of that Transfer (it can come from two quivels' histories).
std::vector<TransferHistoryRow> withoutTransfer(std::vector<TransferHistoryRow> rows, const std::string& transferId);

}  // namespace orvane::app
