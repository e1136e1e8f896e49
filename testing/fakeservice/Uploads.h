#pragma once

// The object store behind presigned uploads: upload tickets handed out by the service, open
// multipart uploads with their parts, and the objects stored by key. Keys are only ever map keys.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/fakeservice/UploadedObject.h"

namespace orvane::testing {

// A whole-object upload the service handed out and has not yet turned into a file or version.
struct UploadTicket {
  std::string quivelId;
  std::string fileId;                    // reserved for a new file, or the file getting a version
  std::optional<std::string> versionId;  // set for a new version
  std::optional<std::string> transferId; // set for a Transfer's file, which never becomes content
};

struct MultipartUpload {
  std::string uploadId;
  std::string key;
  std::string quivelId;
  std::string fileId;  // reserved for the new file
  std::map<std::uint64_t, UploadedObject> parts;  // by part number
  std::optional<std::string> transferId;  // set for a Transfer's file
};

struct PartListEntry {
  std::string eTag;  // with or without surrounding quotes
  std::uint64_t partNumber = 0;
};

struct UploadState {
  std::map<std::string, UploadTicket> tickets;              // by key
  std::map<std::string, MultipartUpload> multipartUploads;  // open ones, by upload id
  std::map<std::string, UploadedObject> objects;            // by key
  bool keepBytes = true;
  bool omitNextPartETag = false;
  std::chrono::seconds urlLifetime{3600};
  std::uint64_t issued = 0;  // numbers keys and upload ids
};

namespace uploads {

constexpr std::uint64_t maxPartNumber = 10000;

std::string newKey(UploadState& state);
std::string newUploadId(UploadState& state);

// An upload handed out for a new file: its id and storage key, the multipart upload id (empty for
// a whole-object upload), and how long its URLs stay valid.
struct MintedUpload {
  std::string fileId;
  std::string key;
  std::string uploadId;
  std::chrono::seconds lifetime{0};
};
// Opens a whole-object upload (a ticket) for fileId in the quivel, or in a Transfer.
MintedUpload openTicket(UploadState& state, std::string fileId, const std::string& quivelId,
                        std::optional<std::string> transferId);
// Opens a whole-object upload for a new version of the file.
MintedUpload openVersionTicket(UploadState& state, std::string fileId, const std::string& quivelId,
                               std::string versionId);
// Opens a multipart upload for fileId the same way.
MintedUpload openMultipart(UploadState& state, std::string fileId, const std::string& quivelId,
                           std::optional<std::string> transferId);

// The open multipart upload that uploads to key, if any.
MultipartUpload* multipartForKey(UploadState& state, const std::string& key);

// The open upload with that id and key, whoever it belongs to; RouteError 404 otherwise.
MultipartUpload& requireOpenMultipart(UploadState& state, const std::string& uploadId, const std::string& key);

// Refuses with RouteError 404 unless the upload is open, is a write-back upload of the quivel and
// has that key.
MultipartUpload& requireMultipart(UploadState& state, const std::string& uploadId, const std::string& key,
                                  const std::string& quivelId);

// Moves the assembled object into the store under the upload's key and closes the upload.
void storeAssembled(UploadState& state, const MultipartUpload& upload, UploadedObject object);

// The object made of the listed parts, which must name uploaded parts in ascending order with
// their ETags and add up to expectedSize; RouteError 400 otherwise, with nothing consumed. On
// success the parts' bytes move into the object.
UploadedObject assemble(MultipartUpload& upload, const std::vector<PartListEntry>& parts, std::uint64_t expectedSize);

}  // namespace uploads
}  // namespace orvane::testing
