/*
 * Keeps each Transfer as a TransferRecord in the state's map, keyed by its id. create applies the
 * size limit and the quota a test set, then hands off to insert, which seedPast also uses
 * directly. Callers reach a record either through the user's quivel access or through the
 * request's quivel, and requireTakesUploads guards each upload by the Transfer's state. The zip
 * becomes ready only through polls: countPoll advances it once the Transfer is completed, and
 * describe reports the key once it is set. downloadPaths lists, sorted, what a download would
 * contain from uploaded files, synced files and the files inside synced folders.
 */
#include "testing/fakeservice/Transfers.h"

#include <algorithm>

#include "kit/sync/SyncItemMapper.h"
#include "testing/fakeservice/Content.h"
#include "testing/fakeservice/FakeServiceError.h"
#include "testing/fakeservice/Quivels.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing::transfers {
namespace {

// Counted from createdAt. expiryAfter computes other lifetimes from the same instant.
constexpr std::chrono::days defaultLifetime{7};

[[noreturn]] void notFound() { throw RouteError(404, "Transfer not found"); }

// The key depends only on the id, so seeded and polled Transfers share its form. For example,
// "transfer-3" gives "zips/transfer-3.zip".
std::string zipKeyOf(const std::string& transferId) { return "zips/" + transferId + ".zip"; }

// Counts the quivel's Transfers in every state, including cancelled, completed and expired ones.
std::size_t countOf(const TransferState& state, const std::string& quivelId) {
  return static_cast<std::size_t>(std::count_if(state.transfers.begin(), state.transfers.end(), [&](const auto& entry) {
    return entry.second.transfer.quivelId == quivelId;
  }));
}

// Applies no limits. create calls it only after its checks, and seedPast calls it directly. The
// counter is pre-incremented, so the first id is "transfer-1". The model clock advances for each
// Transfer, so each one gets its own createdAt.
TransferRecord& insert(ServiceState& state, const std::string& quivelId, std::int64_t size) {
  TransferState& transfers = state.transfers;
  TransferRecord record;
  record.sequence = ++transfers.issued;
  record.transfer.id = "transfer-" + std::to_string(record.sequence);
  record.transfer.quivelId = quivelId;
  record.transfer.size = size;
  record.createdAt = state.content.clock.advance();
  record.expiresAt = record.createdAt + defaultLifetime;
  // The id is copied because record is moved into emplace's arguments. Reading the key from the
  // moved record in the same call would be unsafe.
  const std::string id = record.transfer.id;
  return transfers.transfers.emplace(id, std::move(record)).first->second;
}

}  // namespace

TransferRecord& create(ServiceState& state, const std::string& quivelId, std::int64_t size) {
  const TransferState& transfers = state.transfers;
  // A size equal to the limit passes: with a limit of 1000, a size of 1000 is allowed and 1001
  // gets 413. The size is checked before the quota.
  if (transfers.sizeLimit && size > *transfers.sizeLimit) {
    throw RouteError(413, "The Transfer is larger than the plan allows", "TRANSFER_SIZE_EXCEEDED");
  }
  // With a quota of 2 and two existing Transfers of the quivel, the third creation gets 403. A
  // quota of 0 refuses every creation.
  if (transfers.quota && countOf(transfers, quivelId) >= static_cast<std::size_t>(*transfers.quota)) {
    throw RouteError(403, "The quivel has no Transfers left", "TRANSFER_QUOTA_EXCEEDED");
  }
  return insert(state, quivelId, size);
}

TransferRecord& requireForUser(ServiceState& state, const std::string& userId, const std::string& transferId) {
  auto it = state.transfers.transfers.find(transferId);
  // An unknown id and an inaccessible one end in the same 404.
  if (it == state.transfers.transfers.end() || !quivels::hasAccess(state, userId, it->second.transfer.quivelId)) {
    notFound();
  }
  return it->second;
}

TransferRecord& requireInQuivel(ServiceState& state, const std::string& quivelId, const std::string& transferId) {
  auto it = state.transfers.transfers.find(transferId);
  // Compares only the quivel id, with no user check. The caller is expected to have scoped the
  // request to that quivel already.
  if (it == state.transfers.transfers.end() || it->second.transfer.quivelId != quivelId) notFound();
  return it->second;
}

void requireTakesUploads(const TransferRecord& record) {
  // Only the open state passes. The other three states each throw.
  switch (record.transfer.state) {
    case FakeTransfer::State::open: return;
    case FakeTransfer::State::cancelled:
      throw RouteError(409, "The Transfer's upload was cancelled", "TRANSFER_UPLOAD_CANCELLED");
    case FakeTransfer::State::completed:
    case FakeTransfer::State::expired: throw RouteError(409, "The Transfer takes no more uploads");
  }
}

bool isCancelled(const TransferState& state, const std::optional<std::string>& transferId) {
  // An upload that belongs to no Transfer is never refused here. Neither is one whose Transfer id
  // is no longer in the map.
  if (!transferId) return false;
  auto it = state.transfers.find(*transferId);
  return it != state.transfers.end() && it->second.transfer.state == FakeTransfer::State::cancelled;
}

ModelTime expiryAfter(const TransferRecord& record, std::int64_t days) {
  // Counted from createdAt, not from the current time. A Transfer created on day 0 with days 3
  // expires on day 3, whenever this is called.
  return record.createdAt + std::chrono::days{days};
}

void countPoll(TransferRecord& record) {
  ++record.transfer.polls;
  // Every poll counts toward transfer.polls. The zip counter advances only after completion and
  // stops once a key is set or the zip failed.
  if (!record.completed || record.zipKey || record.zipFailed) return;
  // With zipReadyAfterPolls 2, the first poll after completion reaches 1 and sets no key, and the
  // second reaches 2 and sets it. A value of 1 or less sets the key on the first poll.
  if (++record.pollsSinceCompletion >= record.zipReadyAfterPolls) record.zipKey = zipKeyOf(record.transfer.id);
}

json::Value describe(const TransferRecord& record) {
  json::Value dto = json::Value::object();
  dto["id"] = record.transfer.id;
  // Stays null until countPoll or seedPast sets the key.
  dto["zip_key"] = record.zipKey ? json::Value(*record.zipKey) : json::Value(nullptr);
  dto["url_zip"] = nullptr;  // the archive itself is not served
  dto["expired_at"] = isoText(record.expiresAt);
  dto["created_at"] = isoText(record.createdAt);
  return dto;
}

PlanDTO planOf(const TransferState& state, const std::string& quivelId) {
  auto it = state.plans.find(quivelId);
  return it == state.plans.end() ? PlanDTO{true, true} : it->second;
}

std::vector<const TransferRecord*> completedOf(const TransferState& state, const std::string& quivelId) {
  std::vector<const TransferRecord*> records;
  for (const auto& [id, record] : state.transfers) {
    // Selects by the completed flag rather than by state, so a completed Transfer that later
    // expired is still listed. Sorting by sequence in descending order puts the newest first.
    if (record.completed && record.transfer.quivelId == quivelId) records.push_back(&record);
  }
  std::sort(records.begin(), records.end(),
            [](const TransferRecord* a, const TransferRecord* b) { return a->sequence > b->sequence; });
  return records;
}

std::vector<std::string> downloadPaths(const ServiceState& state, const FakeTransfer& transfer) {
  std::vector<std::string> paths;
  for (const auto& file : transfer.files) paths.push_back(file.relativePath.value_or(file.name));
  const auto quivel = state.content.quivels.find(transfer.quivelId);
  // If the quivel is missing, only the uploaded files are listed. Synced ids that no longer exist
  // are skipped without error.
  if (quivel != state.content.quivels.end()) {
    const QuivelContent& content = quivel->second;
    const auto fileName = [](const FileDTO& file) { return SyncItemMapper::finderName(file.name, file.extension); };
    for (const auto& id : transfer.fileIds) {
      const auto file = content.files.find(id);
      if (file != content.files.end()) paths.push_back(fileName(file->second));
    }
    for (const auto& id : transfer.folderIds) {
      const auto top = content.folders.find(id);
      if (top == content.folders.end()) continue;
      // A file's path: the folders from the sent one down to its own, then its name.
      for (const auto& [fileId, file] : content.files) {
        std::string path = fileName(file);
        bool inside = false;
        // Walks up from the file's folder, prefixing each folder's name until the sent folder is
        // passed. For "a.txt" in "Sub", whose parent is the sent "Top", the path becomes
        // "Sub/a.txt", then "Top/Sub/a.txt", and inside stops the walk. Files outside the sent
        // folder, and files with no folderId, never set inside and are dropped.
        for (auto folderId = file.folderId; folderId && !inside;) {
          // at() throws if a parent id is missing from the quivel's folders.
          const FolderDTO& folder = content.folders.at(*folderId);
          path = folder.name + "/" + path;
          inside = folder.id == id;
          folderId = folder.parentId;
        }
        if (inside) paths.push_back(path);
      }
    }
  }
  // Sorting makes the order independent of the order of the maps and id lists above.
  std::sort(paths.begin(), paths.end());
  return paths;
}

void seedPast(ServiceState& state, const std::string& quivelId, int count) {
  content::requireQuivel(state.content, quivelId);
  // The quivel is checked before the count. A count of 0 adds nothing.
  if (count < 0) throw FakeServiceError(FakeServiceError::Kind::invalidChange, "a negative number of Transfers");
  for (int i = 0; i < count; ++i) {
    // Sizes grow as 1024, 2048, 3072 and so on. Each seeded Transfer gets its zip key at once, so
    // it needs no polls.
    TransferRecord& record = insert(state, quivelId, 1024 * static_cast<std::int64_t>(i + 1));
    record.completed = true;
    record.transfer.state = FakeTransfer::State::completed;
    record.zipKey = zipKeyOf(record.transfer.id);
  }
}

}  // namespace orvane::testing::transfers
