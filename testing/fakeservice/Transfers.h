#pragma once

// The life of a Transfer in the model: its creation within the limits a test switched on, who may
// reach it, the uploads it takes, and how the service describes it. Called under the model's lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/JSON.h"
#include "testing/fakeservice/ServiceState.h"

namespace orvane::testing::transfers {

// A new open Transfer of the quivel for size bytes. Refuses with RouteError 413
// "TRANSFER_SIZE_EXCEEDED" above the size limit and 403 "TRANSFER_QUOTA_EXCEEDED" when the quivel
// has as many Transfers as its quota allows, whatever their state.
TransferRecord& create(ServiceState& state, const std::string& quivelId, std::int64_t size);

// A Transfer of a quivel the user has; RouteError 404 otherwise, so ids of others' Transfers do
// not leak.
TransferRecord& requireForUser(ServiceState& state, const std::string& userId, const std::string& transferId);

// A Transfer of the quivel named by the request; RouteError 404 otherwise.
TransferRecord& requireInQuivel(ServiceState& state, const std::string& quivelId, const std::string& transferId);

// RouteError 409 unless the Transfer still takes uploads: "TRANSFER_UPLOAD_CANCELLED" once it was
// cancelled, no code once it was completed or expired.
void requireTakesUploads(const TransferRecord& record);

// Whether an upload that belongs to transferId must be refused because the Transfer was cancelled.
bool isCancelled(const TransferState& state, const std::optional<std::string>& transferId);

// The time a Transfer with that many days to live expires.
ModelTime expiryAfter(const TransferRecord& record, std::int64_t days);

// Counts one poll of the Transfer. Its zip is ready from the poll after completion that the
// Transfer was set to wait for.
void countPoll(TransferRecord& record);

// {"id","zip_key","url_zip","expired_at","created_at"}, the absent ones as null.
json::Value describe(const TransferRecord& record);

PlanDTO planOf(const TransferState& state, const std::string& quivelId);

// The quivel's Transfers that were completed, newest first.
std::vector<const TransferRecord*> completedOf(const TransferState& state, const std::string& quivelId);

// Every file the Transfer hands out, by its path in the download, sorted: an uploaded file at its
// relative path (else its name), a synced file by its name, a synced folder's files under the
// folder's name and its subfolders' names. Names as the file manager shows them.
std::vector<std::string> downloadPaths(const ServiceState& state, const FakeTransfer& transfer);

// count completed Transfers for the quivel's history, each created at its own instant.
void seedPast(ServiceState& state, const std::string& quivelId, int count);

}  // namespace orvane::testing::transfers
