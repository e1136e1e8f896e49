/*
 * Keeps the object store's bookkeeping: mints keys and upload ids from one shared counter, opens
 * whole-object tickets by key and multipart uploads by upload id, and looks open uploads up with
 * 404 refusals. It also assembles listed parts into one object, which storeAssembled then files
 * while closing the upload. assemble checks every entry in a first pass and only then moves bytes,
 * so a refused list leaves the parts untouched.
 */
#include "testing/fakeservice/Uploads.h"

#include "platform/crypto/Crypto.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing::uploads {
namespace {

// Strips every leading and trailing double quote, so "\"abc\"" and "abc" both match a stored
// "abc"; quotes inside are kept.
std::string unquoted(std::string text) {
  while (!text.empty() && text.front() == '"') text.erase(0, 1);
  while (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

[[noreturn]] void invalidPart(const std::string& message) { throw RouteError(400, message, "INVALID_PART"); }

}  // namespace

std::string newKey(UploadState& state) {
  // The random tail keeps keys of different services apart, as a real store's would be.
  return "objects/" + std::to_string(++state.issued) + "-" + crypto::hexLower(crypto::secureRandomBytes(8).data(), 8);
}

// Shares state.issued with newKey, so openMultipart, which draws a key first, gets e.g.
// "objects/1-…" and then "upload-2".
std::string newUploadId(UploadState& state) { return "upload-" + std::to_string(++state.issued); }

MintedUpload openTicket(UploadState& state, std::string fileId, const std::string& quivelId,
                        std::optional<std::string> transferId) {
  // The empty upload id marks a whole-object upload; the ticket is filed under the new key.
  MintedUpload out{std::move(fileId), newKey(state), "", state.urlLifetime};
  state.tickets[out.key] = UploadTicket{quivelId, out.fileId, std::nullopt, std::move(transferId)};
  return out;
}

MintedUpload openVersionTicket(UploadState& state, std::string fileId, const std::string& quivelId,
                               std::string versionId) {
  MintedUpload out = openTicket(state, std::move(fileId), quivelId, std::nullopt);
  state.tickets[out.key].versionId = std::move(versionId);
  return out;
}

MintedUpload openMultipart(UploadState& state, std::string fileId, const std::string& quivelId,
                           std::optional<std::string> transferId) {
  MintedUpload out{std::move(fileId), newKey(state), newUploadId(state), state.urlLifetime};
  state.multipartUploads[out.uploadId] =
      MultipartUpload{out.uploadId, out.key, quivelId, out.fileId, {}, std::move(transferId)};
  return out;
}

MultipartUpload* multipartForKey(UploadState& state, const std::string& key) {
  // Linear scan in upload-id order that returns the first match; the pointer holds only until that
  // upload is erased.
  for (auto& [id, upload] : state.multipartUploads) {
    if (upload.key == key) return &upload;
  }
  return nullptr;
}

MultipartUpload& requireOpenMultipart(UploadState& state, const std::string& uploadId, const std::string& key) {
  auto it = state.multipartUploads.find(uploadId);
  // A known id under a different key is refused exactly like an unknown id.
  if (it == state.multipartUploads.end() || it->second.key != key) {
    throw RouteError(404, "No such multipart upload", "NO_SUCH_UPLOAD");
  }
  return it->second;
}

MultipartUpload& requireMultipart(UploadState& state, const std::string& uploadId, const std::string& key,
                                  const std::string& quivelId) {
  MultipartUpload& upload = requireOpenMultipart(state, uploadId, key);
  // A Transfer's upload is not the write-back's to finish, even in the same quivel.
  if (upload.quivelId != quivelId || upload.transferId) {
    throw RouteError(404, "No such multipart upload", "NO_SUCH_UPLOAD");
  }
  return upload;
}

void storeAssembled(UploadState& state, const MultipartUpload& upload, UploadedObject object) {
  // erase takes this copy because upload may be the very map entry being erased.
  const std::string uploadId = upload.uploadId;  // the upload goes away below
  state.objects[upload.key] = std::move(object);
  state.multipartUploads.erase(uploadId);
}

UploadedObject assemble(MultipartUpload& upload, const std::vector<PartListEntry>& parts, std::uint64_t expectedSize) {
  if (parts.empty()) invalidPart("The parts list is empty");
  std::uint64_t previous = 0;
  std::uint64_t total = 0;
  bool keptAll = true;
  for (const PartListEntry& entry : parts) {
    // Starting previous at 0 refuses part number 0 and any repeat or descent, e.g. 1, 3, 2 fails
    // at 2.
    if (entry.partNumber <= previous) invalidPart("Parts must be listed in ascending order, each once");
    previous = entry.partNumber;
    auto part = upload.parts.find(entry.partNumber);
    if (part == upload.parts.end()) invalidPart("Part " + std::to_string(entry.partNumber) + " was not uploaded");
    if (unquoted(entry.eTag) != part->second.eTag) {
      invalidPart("The ETag of part " + std::to_string(entry.partNumber) + " does not match");
    }
    // A single part whose bytes were discarded leaves the whole object without bytes, though sizes
    // and digests still add up.
    keptAll = keptAll && part->second.bytes.has_value();
    total += part->second.size;
  }
  if (total != expectedSize) {
    throw RouteError(400, "The parts hold " + std::to_string(total) + " bytes, not " + std::to_string(expectedSize),
                     "SIZE_MISMATCH");
  }

  UploadedObject object;
  // Hashes the parts' ETag strings in list order, so parts 1 and 2 give hex(SHA-256(eTag1 +
  // eTag2)) + "-2".
  crypto::Sha256 digests;
  std::string bytes;
  if (keptAll) bytes.reserve(total);
  for (const PartListEntry& entry : parts) {
    UploadedObject& part = upload.parts.at(entry.partNumber);
    object.size += part.size;
    digests.update(part.eTag);
    if (keptAll) {
      bytes += *part.bytes;
      part.bytes.reset();  // never two copies of a large upload
    }
  }
  object.eTag = crypto::hexLower(digests.finish()) + "-" + std::to_string(parts.size());
  if (keptAll) object.bytes = std::move(bytes);
  return object;
}

}  // namespace orvane::testing::uploads
