/*
 * Answers GETs of signed download addresses. serveDownload first has DownloadURLs check the
 * signature and expiry. It then reads the switch answer and the bytes from the model's state in a
 * single withState call. versionDownload prefers bytes a test set for the exact (file, version)
 * pair. Otherwise it takes the upload key from the file record (for an empty version id) or from
 * the matching version, and serves that key's uploaded object. A thumbnail is served only from the
 * thumbnail map.
 */
#include "testing/fakeservice/DownloadServing.h"

#include <system_error>

namespace orvane::testing {
namespace {

constexpr std::string_view octetStream = "application/octet-stream";

// Object stores answer in XML; the client never reads it, so plain text stands in.
ServiceResponse refuse(int status, std::string code) {
  // The code becomes the whole body; for example, refuse(404, "NoSuchKey") sends status 404 with
  // the body NoSuchKey.
  return ServiceResponse{status, code, {{"Content-Type", "text/plain"}}};
}

// A missing key (a file or version without one) and a key with no stored object both give nothing,
// which serveDownload turns into a 404.
std::optional<std::string> uploadedBytes(const ServiceState& state, const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  auto object = state.uploads.objects.find(*key);
  if (object == state.uploads.objects.end()) return std::nullopt;
  return object->second.bytes;
}

// Where the bytes of a version are kept, looked up without regard to the file's quivel: the
// signature already vouches for the address.
struct Found {
  std::optional<DownloadAnswer> answer;
  std::optional<DownloadContent> content;
};

// The switch answer is read before the kind is chosen, so while the switch is on it overrides
// thumbnails as well as versions.
Found find(const ServiceState& state, const DownloadTarget& target) {
  Found found;
  found.answer = state.downloads.answer;
  if (target.kind == DownloadTarget::Kind::thumbnail) {
    // The missing-image switch wins over a stored image, so records can keep carrying addresses
    // that answer 404.
    if (state.downloads.thumbnailImageMissing) return found;
    auto image = state.downloads.thumbnails.find(target.fileId);
    if (image != state.downloads.thumbnails.end()) found.content = DownloadContent{image->second, std::nullopt};
    return found;
  }
  found.content = versionDownload(state, target.fileId, target.versionId);
  return found;
}

}  // namespace

std::optional<DownloadContent> versionDownload(const ServiceState& state, const std::string& fileId,
                                               const std::string& versionId) {
  auto given = state.downloads.content.find({fileId, versionId});
  if (given != state.downloads.content.end()) return given->second;
  auto quivel = state.content.quivelOfId.find(fileId);
  if (quivel == state.content.quivelOfId.end()) return std::nullopt;
  // quivelOfId must name an existing quivel here; at() throws if it does not.
  const QuivelContent& content = state.content.quivels.at(quivel->second);
  std::optional<std::string> key;
  if (versionId.empty()) {
    auto file = content.files.find(fileId);
    if (file != content.files.end()) key = file->second.key;
  } else if (auto versions = content.versionsByFile.find(fileId); versions != content.versionsByFile.end()) {
    for (const FileVersion& version : versions->second) {
      // There is no break, so if version ids repeat, the key of the last match wins.
      if (version.id == versionId) key = version.key;
    }
  }
  if (auto bytes = uploadedBytes(state, key)) return DownloadContent{std::move(*bytes), std::nullopt};
  return std::nullopt;
}

ServiceResponse serveDownload(const ServiceModel& model, const DownloadURLs& urls, const RecordedRequest& request) {
  const DownloadURLs::Check check = urls.check(request);
  switch (check.verdict) {
    case DownloadURLs::Verdict::valid: break;
    case DownloadURLs::Verdict::malformed: return refuse(403, "AccessDenied");
    case DownloadURLs::Verdict::badSignature: return refuse(403, "SignatureDoesNotMatch");
    case DownloadURLs::Verdict::expired: return refuse(403, "AccessDenied: Request has expired");
  }
  // Found holds copies, so nothing refers into the state once withState returns.
  Found found = model.withState([&](const ServiceState& state) { return find(state, check.target); });
  if (found.answer) return ServiceResponse{found.answer->status, found.answer->body, {{"Content-Type", "text/plain"}}};
  if (!found.content) return refuse(404, "NoSuchKey");

  ServiceResponse answer;
  answer.headers.emplace_back("Content-Type", std::string(octetStream));
  if (found.content->file) {
    std::error_code error;
    // The file is checked at serve time, so a file deleted since setVersionFile gives 404 rather
    // than a failed stream. The error_code overload keeps the check from throwing.
    if (!std::filesystem::is_regular_file(*found.content->file, error)) return refuse(404, "NoSuchKey");
    answer.bodyFile = std::move(found.content->file);
  } else {
    answer.body = std::move(*found.content->bytes);
  }
  return answer;
}

}  // namespace orvane::testing
