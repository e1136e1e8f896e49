// New contents for a file the service already holds: a new version, with the version race and the
// restored-while-edited conflicts. Bytes that reached the object store are remembered in a
// "new_version" resume row keyed by the file's id, so a retry after a lost answer or a crash
// creates the version from them instead of uploading again.

#include "kit/writeback/WriteBackService.h"

#include <algorithm>
#include <exception>

#include "kit/client/ServiceRecords.h"
#include "kit/sync/ConflictRecord.h"
#include "kit/sync/FinderNaming.h"
#include "kit/sync/SyncItemMapper.h"
#include "kit/writeback/ContentHasher.h"
#include "kit/writeback/EnvelopeData.h"
#include "kit/writeback/FileSizeAttribute.h"
#include "kit/writeback/WriteBackLog.h"

namespace orvane {
namespace {

constexpr const char* kNewVersion = "new_version";
// The content version reported for an item without an active version: it cannot have raced.
constexpr const char* kUnversioned = "meta";

// The service failed on its side: the version may have been made before the failure.
bool mayHaveCommitted(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OrvaneAPIRequestError& e) {
    if (e.kind == OrvaneAPIRequestError::Kind::serverError) return true;
    return e.kind == OrvaneAPIRequestError::Kind::api && e.payload && e.payload->statusCode > 499;
  } catch (...) {
    return false;
  }
}

std::string versionName(const SyncItem& item, const std::optional<std::string>& typedName) {
  if (typedName) return FinderNaming::desanitize(*typedName);
  return SyncItemMapper::finderName(item.name, item.extension);
}

// A kept "new_version" row is only good for the very bytes it was written for; the digest covers
// size and content alike.
std::optional<OpResume> versionResume(const SyncDatabase& db, const std::string& itemId, const std::string& digest) {
  std::optional<OpResume> row = db.opResume(itemId);
  if (!row || row->kind != kNewVersion || row->partsJson == digest) return row;
  writeBackLog().notice("orvane writeback: stale version resume for " + itemId + ", re-minting");
  try {
    db.clearOpResume(itemId);
  } catch (...) {
    // The next row written for this file replaces it.
  }
  return std::nullopt;
}

bool isUnchanged(const SyncItem& item, const std::string& digest) {
  return item.baseContentSha256 == digest && item.baseVersionId && item.activeVersionId &&
         *item.baseVersionId == *item.activeVersionId;
}

// The version an earlier attempt of this device made of the item, whatever bytes it was for: its
// answer may have been lost, or the edit it sent may have changed since.
std::optional<std::string> ownEarlierVersion(const SyncDatabase& db, const std::string& itemId) {
  const std::optional<OpResume> row = db.opResume(itemId);
  if (!row || row->kind != kNewVersion) return std::nullopt;
  return row->backendId;
}

// An edit begun on no version, or on a file without one, cannot have raced.
bool mayHaveRaced(const std::optional<std::string>& baseContentVersion) {
  return baseContentVersion && *baseContentVersion != kUnversioned;
}

// The service's active version when another device moved it on since the edit began.
std::optional<std::string> raceRemoteVersion(const std::optional<std::string>& activeVersionId,
                                             const std::optional<std::string>& baseContentVersion,
                                             const std::optional<std::string>& ownVersion) {
  if (!mayHaveRaced(baseContentVersion) || !activeVersionId) return std::nullopt;
  if (*activeVersionId == *baseContentVersion) return std::nullopt;
  // The active version is one an earlier attempt of this device made: the edit goes on from it.
  if (ownVersion == activeVersionId) return std::nullopt;
  return activeVersionId;
}

// The mirror hears of another device's version only at its next pull, seconds later: the race is
// judged by the version the service holds as the upload begins. An answer without the record means
// the file is gone.
FileDTO serviceFile(const APIClient& apiClient, const std::string& itemId, const std::string& domain,
                   std::stop_token stop) {
  return dataOf(apiClient.get<FileDTO>(APIPath("files").segment(itemId), domain, {}, {}, stop));
}

void recordRestoredWhileEditedConflict(const SyncDatabase& db, const SyncItem& item, const std::string& domain) {
  ConflictRecord record;
  record.id = "restored-" + item.id + "-" + db.now();
  record.domainId = domain;
  record.itemId = item.id;
  record.kind = ConflictRecord::restoredWhileEdited;
  record.createdAt = db.now();
  record.resolvedAt = db.now();
  db.recordConflict(record, false);
}

struct VersionContext {
  SyncItem item;
  std::string name;
  std::int64_t size = 0;
  std::filesystem::path contents;
  std::string domain;
  progress::Progress* progress = nullptr;
  std::string digest;
  std::stop_token stop;
};

// One version upload against the service and the mirror.
class VersionUpload {
 public:
  VersionUpload(const WriteBackService& service, VersionContext ctx) : service_(service), ctx_(std::move(ctx)) {}

  const VersionContext& context() const { return ctx_; }

  // The id of the file version that holds the bytes.
  std::string uploadVersionBytes(const std::optional<OpResume>& resume) const {
    if (resume && resume->kind == kNewVersion && resume->backendId && resume->uploadKey) {
      if (resume->partsJson == ctx_.digest) {
        if (auto reused = reuse(*resume)) return *reused;
      } else {
        writeBackLog().notice("orvane writeback: stale version resume for " + itemId() + ", re-minting");
        clearResumeRow();
      }
    }
    return mint();
  }

  // remoteSize: the service's version's, which the mirror's row does not know yet.
  VersionUploadOutcome uploadConflictedVersion(const std::string& remoteVersionId, double remoteSize) const {
    const std::optional<OpResume> resume = db().opResume(itemId());
    ConflictRecord conflict = recordVersionRaceConflict(remoteVersionId);

    std::string versionId;
    try {
      versionId = uploadVersionBytes(resume);
    } catch (...) {
      if (isClientRefusal(std::current_exception()) && !conflict.localVersionId) {
        try {
          db().deleteConflict(conflict.id);
        } catch (...) {
        }
      }
      throw;
    }

    conflict.localVersionId = versionId;
    recordConflictOrLog(conflict, "conflict local-version backfill failed for ");

    try {
      service_.apiClient().patch<FileVersionDTO>(versionsPath().segment(remoteVersionId).then("activate"), ctx_.domain,
                                                 {}, EmptyBody{}, ctx_.stop);
    } catch (...) {
      // The local bytes stay the active version: the last writer wins.
      writeBackLog().error("orvane writeback: reactivation failed for " + itemId() +
                           ", degrading to LWW: " + log::errorText(std::current_exception()));
      applyUploadBookkeeping(versionId);
      conflict.remoteVersionId = versionId;
      recordConflictOrLog(conflict, "conflict remote re-point failed for ");
      return {VersionUploadOutcome::Kind::conflicted, withVersion(versionId), false};
    }

    try {
      db().setActiveVersion(itemId(), remoteVersionId, remoteSize);
      db().recordBase(itemId(), std::nullopt, std::nullopt);
    } catch (const std::exception& e) {
      writeBackLog().error("orvane writeback: conflict bookkeeping failed for " + itemId() + ": " + e.what());
    }
    SyncItem item = ctx_.item;
    item.activeVersionId = remoteVersionId;
    item.size = remoteSize;
    item.baseVersionId = std::nullopt;
    item.baseContentSha256 = std::nullopt;
    return {VersionUploadOutcome::Kind::conflicted, item, true};
  }

  // Never throws: the service holds the version whatever the mirror manages to record.
  void applyUploadBookkeeping(const std::string& versionId) const {
    try {
      // The row shows the uploaded bytes' size at once: a reader sized by the old one would cut
      // the new contents short until the change feed catches up.
      db().setActiveVersion(itemId(), versionId, static_cast<double>(ctx_.size));
      db().recordBase(itemId(), versionId, ctx_.digest);
    } catch (const std::exception& e) {
      writeBackLog().error("orvane writeback: version bookkeeping failed for " + itemId() + ": " + e.what());
    }
  }

  // The context's item with versionId as its active and base version, the digest as its base and
// the uploaded size.
  SyncItem withVersion(const std::string& versionId) const {
    SyncItem item = ctx_.item;
    item.activeVersionId = versionId;
    item.baseVersionId = versionId;
    item.baseContentSha256 = ctx_.digest;
    item.size = static_cast<double>(ctx_.size);
    return item;
  }

 private:
  const SyncDatabase& db() const { return service_.database(); }
  const std::string& itemId() const { return ctx_.item.id; }
  APIPath versionsPath() const { return APIPath("files").segment(itemId()).then("versions"); }

  void clearResumeRow() const {
    try {
      db().clearOpResume(itemId());
    } catch (...) {
      // The row written after the next upload replaces it.
    }
  }

  // The bytes are stored already under the row's key. Nothing when the service refuses that key
  // or version id: then the row is dropped and the caller starts over, once.
  std::optional<std::string> reuse(const OpResume& row) const {
    if (isVersionListed(*row.backendId)) return *row.backendId;
    try {
      return createVersionRecord(*row.backendId, *row.uploadKey);
    } catch (...) {
      const auto failure = std::current_exception();
      if (!isClientRefusal(failure)) throw;
      writeBackLog().notice("orvane writeback: kept version upload refused for " + itemId() +
                            ", re-minting: " + log::errorText(failure));
    }
    clearResumeRow();
    return std::nullopt;
  }

  std::string mint() const {
    const auto target = dataOf(service_.apiClient().post<GenerateVersionUploadUrlResponse>(
        versionsPath().then("generate-upload-url"), ctx_.domain, {}, GenerateVersionUploadUrlRequest{ctx_.name, ctx_.size},
        ctx_.stop));
    const auto url = url::URL::parse(target.uploadUrl);
    if (!url) throw WriteBackError(WriteBackError::Kind::itemNotFound);
    service_.s3Uploader().uploadFile(ctx_.contents, *url, ctx_.progress, WriteBackService::uploadProgressBudget,
                                     ctx_.stop);
    db().recordOpResume(OpResume{itemId(), ctx_.domain, kNewVersion, target.fileVersionId, target.key, std::nullopt,
                                 ctx_.digest, db().now()});
    return createVersionRecord(target.fileVersionId, target.key);
  }

  std::string createVersionRecord(const std::string& versionId, const std::string& key) const {
    std::exception_ptr failure;
    try {
      dataOf(service_.apiClient().post<FileVersionDTO>(
          versionsPath(), ctx_.domain, {}, CreateFileVersionRequest{versionId, ctx_.name, ctx_.size, key}, ctx_.stop));
      return versionId;
    } catch (...) {
      failure = std::current_exception();
      if (!mayHaveCommitted(failure)) throw;
    }
    if (isVersionListed(versionId)) return versionId;
    std::rethrow_exception(failure);
  }

  bool isVersionListed(const std::string& versionId) const {
    const auto listed =
        service_.apiClient().get<std::vector<FileVersionDTO>>(versionsPath(), ctx_.domain, {}, {}, ctx_.stop);
    if (!listed.data) return false;
    return std::any_of(listed.data->begin(), listed.data->end(),
                       [&](const FileVersionDTO& version) { return version.id == versionId; });
  }

  // An open conflict of the item keeps its identity, local version and notification.
  ConflictRecord recordVersionRaceConflict(const std::string& remoteVersionId) const {
    ConflictRecord record;
    if (auto open = db().unresolvedConflict(itemId())) {
      record.id = open->id;
      record.localVersionId = open->localVersionId;
      record.createdAt = open->createdAt;
      record.notifiedAt = open->notifiedAt;
    } else {
      record.id = "conflict-" + itemId() + "-" + db().now();
      record.createdAt = db().now();
    }
    record.domainId = ctx_.domain;
    record.itemId = itemId();
    record.kind = ConflictRecord::versionRace;
    record.remoteVersionId = remoteVersionId;
    db().recordConflict(record, true);
    return record;
  }

  void recordConflictOrLog(const ConflictRecord& record, const std::string& failureLine) const {
    try {
      db().recordConflict(record, true);
    } catch (const std::exception& e) {
      writeBackLog().error("orvane writeback: " + failureLine + itemId() + ": " + e.what());
    }
  }

  const WriteBackService& service_;
  VersionContext ctx_;
};

}  // namespace

VersionUploadOutcome WriteBackService::uploadNewVersion(const SyncItem& item, const std::filesystem::path& contents,
                                                        const std::optional<std::string>& typedName,
                                                        const std::optional<std::string>& baseContentVersion,
                                                        const std::string& domain, progress::Progress* progress,
                                                        std::int64_t sizeLimit, std::stop_token stop) const {
  const std::string name = versionName(item, typedName);
  if (name.empty()) throw WriteBackError(WriteBackError::Kind::invalidName);
  const std::int64_t size = fileSizeAttribute(contents);
  if (size > sizeLimit) throw WriteBackError(WriteBackError::Kind::contentTooLarge);
  const std::string digest = ContentHasher::sha256(contents);

  // Read before a row kept for other bytes goes.
  const std::optional<std::string> ownVersion = ownEarlierVersion(database(), item.id);
  const std::optional<OpResume> resume = versionResume(database(), item.id, digest);
  if (isUnchanged(item, digest)) return {VersionUploadOutcome::Kind::identical, item, false};

  SyncItem current = item;
  if (current.trashedAt) {
    current = restore(current);
    try {
      recordRestoredWhileEditedConflict(database(), current, domain);
    } catch (...) {
      // The restore is done; the note of it is only informative.
    }
  }

  const std::optional<FileDTO> remote =
      mayHaveRaced(baseContentVersion) ? std::optional(serviceFile(apiClient(), current.id, domain, stop)) : std::nullopt;
  const std::optional<std::string> remoteVersionId =
      remote ? raceRemoteVersion(remote->activeVersionId, baseContentVersion, ownVersion) : std::nullopt;
  const VersionUpload upload(*this, VersionContext{current, name, size, contents, domain, progress, digest, stop});
  if (remoteVersionId) return upload.uploadConflictedVersion(*remoteVersionId, remote->size);

  const std::string versionId = upload.uploadVersionBytes(resume);
  upload.applyUploadBookkeeping(versionId);
  noteLocalWriteBack(current.id, domain);
  return {VersionUploadOutcome::Kind::uploaded, upload.withVersion(versionId), false};
}

}  // namespace orvane
