#pragma once

// The cloud service on 127.0.0.1, in process, for network tests and local runs. It keeps a model
// of the service and answers as the service would; a test can queue scripted answers ahead of
// the model and read every request that arrived. Every REST path lives under "/api/", the web sign-in
// page at "/desktop/authorize/"; presigned
// upload URLs point at "/upload/<key>" on the same origin, signed download addresses at
// "/download/<fileId>" and "/thumbnail/<fileId>".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/client/AccountRecords.h"
#include "kit/client/ServiceRecords.h"
#include "platform/url/URL.h"
#include "testing/fakeservice/Downloads.h"
#include "testing/fakeservice/FakeServiceError.h"
#include "testing/fakeservice/FakeTransfer.h"
#include "testing/fakeservice/FileOptions.h"
#include "testing/fakeservice/FileVersion.h"
#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/RequestGate.h"
#include "testing/fakeservice/ScriptedResponse.h"
#include "testing/fakeservice/UploadedObject.h"

namespace orvane::testing {

class FakeService {
 public:
  // Listens on 127.0.0.1 at port, or at a free port when 0, and serves from a background
  // thread. Throws FakeServiceError when it cannot listen.
  explicit FakeService(int port = 0);
  // Stops serving, cuts short scripted delays and open connections, and joins the threads.
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const;
  std::string origin() const;  // "http://127.0.0.1:<port>"
  url::URL apiBaseURL() const;  // origin + "/api"
  url::URL webBaseURL() const;  // the origin

  // Queues the answer to the next request to method and path ("auth/desktop/refresh" under the
  // API base, else the full path). Queued answers go out first in, first out, one per request,
  // before the model answers again.
  void script(std::string method, std::string path, ScriptedResponse response);
  // Queues the service's error answer, {"statusCode","code","error","message"}, the same way.
  void scriptError(std::string method, std::string path, int status, std::optional<std::string> code = std::nullopt);
  // The next request to method and path is handled as usual, its change committed to the model,
  // and then its connection closes without an answer: the client sees a transport error.
  void dropAnswerAfterCommit(std::string method, std::string path);

  // While on, every request is answered 503 without reaching the model: the service is down, and
  // its clients see it unreachable until it is off again. Gates still hold requests first.
  void setUnavailable(bool unavailable);

  // From now on the model stamps its changes with the wall clock (see ModelClock.h), as the demo
  // program does for a person using it; tests keep the fixed clock.
  void followWallClock();

  // From now on every request to method and path (a trailing "*" matches a path prefix) is held
  // after it was recorded, until the returned gate lets it go (see RequestGate.h).
  std::shared_ptr<RequestGate> gate(std::string method, std::string path);
  // From now on the service reads every request and answers none: a gate on every method and
  // path. The test carries the held requests out in the order it chooses (RequestGate::carryOut)
  // and opens the gate to end the stall.
  std::shared_ptr<RequestGate> stall();

  // Every request received, scripted or not, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  void clearRequests();

  // The model's accounts. Unknown users and duplicate ids throw FakeServiceError.
  void addUser(std::string id, std::string email);
  // A one-time sign-in code bound to a PKCE S256 challenge.
  std::string issueAuthCode(const std::string& userId, std::string codeChallenge);
  // The account that the web sign-in page, GET "/desktop/authorize/", signs in: it answers 302 to
  // "orvane-desktop://auth/callback" with the request's state and a one-time code for its
  // challenge. Without one (nullopt, the default) the page answers 403.
  void setAuthorizingUser(std::optional<std::string> userId);
  // A live token pair, as a completed sign-in would give.
  TokenPair signIn(const std::string& userId);
  // Protected routes refuse every access token issued so far; refresh tokens stay live.
  void expireAccessTokens();
  std::optional<std::string> userForAccessToken(const std::string& accessToken) const;
  int refreshCount() const;  // successful refreshes

  void addQuivel(const std::string& userId, std::string id, std::string name, std::string username);

  // The quivels' content. Ids are unique across the whole model and never reused, even after a
  // delete. Every change stamps its records with the model clock (from 2026-03-01T09:00:00.000Z,
  // 1 ms further per change) and appends one event to the quivel's feed unless the record is in
  // a revoked subtree. Unknown ids, duplicates and impossible changes throw FakeServiceError.
  void addWorkspace(const std::string& quivelId, std::string id, std::string name);
  void addFolder(const std::string& quivelId, const std::string& workspaceId,
                 std::optional<std::string> parentFolderId, std::string id, std::string name);
  void addFile(const std::string& quivelId, const std::string& workspaceId, std::optional<std::string> folderId,
               std::string id, std::string name, FileOptions options = {});
  void rename(const std::string& id, std::string newName);
  // A folder or file to a folder or workspace of the same quivel.
  void move(const std::string& id, const std::string& newParentId);
  void trash(const std::string& id);    // a folder or file; only the record itself is marked
  void restore(const std::string& id);
  // Deletes the record with everything below it; one "deleted" event, for the record alone.
  void remove(const std::string& id);
  // Makes versionId the file's active version, listing it first (with the file's size and key, or
  // the size of the bytes setVersionBytes gave for it) when the file has no such version; one
  // "updated" event either way.
  void setActiveVersion(const std::string& fileId, std::string versionId);
  // The file's versions in creation order. Unknown files throw FakeServiceError.
  std::vector<FileVersion> versions(const std::string& fileId) const;
  // A folder's or file's record as the service holds it now, as the feed's latest event for it
  // carries it; nullopt for an id it holds no such record under (never made, of another kind,
  // or deleted).
  std::optional<FolderDTO> folderRecord(const std::string& id) const;
  std::optional<FileDTO> fileRecord(const std::string& id) const;

  // Hides a workspace or folder with everything below it from listings and the feed; no event.
  void revokeAccess(const std::string& quivelId, const std::string& containerId);
  void grantAccess(const std::string& quivelId, const std::string& containerId);

  // Every cursor handed out so far for the quivel answers 410 from now on; new ones work.
  void expireAllCursors(const std::string& quivelId);
  // The "total" the files listing reports instead of the real count; nullopt for the real one.
  void setFilesTotalOverride(const std::string& quivelId, std::optional<double> total);
  // From now on a folder listing answers at most limit folders, the page that "page" names (from
  // 1), with the total in its metadata; nullopt answers every folder at once again.
  void setFoldersPageLimit(const std::string& quivelId, std::optional<std::size_t> limit);

  // Presigned uploads go to URLs on this origin under "/upload/<key>", signed with a secret drawn
  // by this service; a missing, altered or expired signature is answered 403.
  // Upload bytes are kept by default; without keeping them, sizes and ETags are still recorded.
  void setKeepUploadBytes(bool keep);
  // How long upload URLs handed out from now on stay valid; zero makes them expired at once.
  void setUploadURLLifetime(std::chrono::seconds lifetime);
  // The next part upload is stored but answered without an "ETag" header.
  void omitNextPartETag();
  // What the store holds under key: a whole upload or a completed multipart object.
  std::optional<UploadedObject> uploadedObject(const std::string& key) const;
  // One part of the open multipart upload to key.
  std::optional<UploadedObject> uploadedPart(const std::string& key, std::uint64_t partNumber) const;
  // The object holding a version's bytes; absent for a version without uploaded bytes.
  std::optional<UploadedObject> versionContent(const std::string& fileId, const std::string& versionId) const;
  // The bytes a download of the version serves: as a test gave them, else as uploaded.
  std::optional<std::string> servedBytes(const std::string& fileId, const std::string& versionId) const;
  // The workspace as a person browsing the service sees it: path below it -> the bytes of each
  // file's active version as a download serves them ("no bytes" when none can be), "" for a
  // folder, whose path ends with "/". Trashed records and a name held twice as WorkspaceTree.h
  // says.
  std::map<std::string, std::string> workspaceTree(const std::string& quivelId, const std::string& workspaceId) const;
  // Upload ids of the multipart uploads neither completed nor aborted.
  std::vector<std::string> openMultipartUploads() const;

  // Downloads. GET "files/<id>" answers the file's record; with "intent" "hydration" it carries
  // "download_url" and "url", signed addresses of the active version's bytes (by default valid
  // for an hour), and with "intent" "thumbnail" a "thumbnail_url" once the file has a thumbnail.
  // An address serves the bytes given here, else those uploaded for the version (or for the file,
  // when it has no versions; versionId ""), else 404; a missing, altered or expired signature
  // gets 403.
  void setVersionBytes(const std::string& fileId, const std::string& versionId, std::string bytes);
  // As setVersionBytes, streamed from the file at each download: it must stay until then.
  void setVersionFile(const std::string& fileId, const std::string& versionId, std::filesystem::path file);
  void setThumbnail(const std::string& fileId, std::string imageBytes);
  // While on, thumbnail lookups carry no "thumbnail_url" (the service is still making it).
  void setThumbnailUrlWithheld(bool withheld);
  // While on, thumbnail addresses answer 404 although lookups still hand them out.
  void setThumbnailImageMissing(bool missing);
  // Which addresses hydration records carry from now on; both by default.
  void setHydrationAddresses(bool downloadUrl, bool url);
  // File record lookups answer an envelope without data while this is on.
  void setFileRecordWithoutData(bool withoutData);
  // Every download and thumbnail address answers this status and body instead of its bytes;
  // nullopt serves the bytes again.
  void setDownloadAnswer(std::optional<DownloadAnswer> answer);
  // How long download addresses handed out from now on stay valid; zero makes them expired at once.
  void setDownloadURLLifetime(std::chrono::seconds lifetime);

  // A large regular tree in one call, without feed events (see ContentSeeding.h for its ids).
  void seedLargeQuivel(const std::string& quivelId, int workspaces, int foldersPerWorkspace, int filesPerFolder);

  // Transfers. The quivel's plan decides whether a password and a custom expiry may be set; by
  // default both may.
  void setTransferPlan(const std::string& quivelId, bool transferProtection, bool transferExpiration);
  // Reserving more bytes is refused with "TRANSFER_SIZE_EXCEEDED"; nullopt for no limit.
  void setTransferSizeLimit(std::optional<std::int64_t> bytes);
  // A quivel with this many Transfers, in any state, is refused another with
  // "TRANSFER_QUOTA_EXCEEDED"; nullopt for no quota.
  void setTransferQuota(std::optional<int> transfersPerQuivel);
  // Transfers completed from now on have their zip on this poll after completion (1: the first).
  void setZipReadyAfterPolls(int polls);
  // Every poll of the Transfer is answered 404 from now on.
  void failZip(const std::string& transferId);
  std::optional<FakeTransfer> transfer(const std::string& id) const;
  // The paths of the files the Transfer hands out (see transfers::downloadPaths); empty when
  // there is no such Transfer.
  std::vector<std::string> transferPaths(const std::string& id) const;
  // count completed Transfers in the quivel's history, older than any made afterwards.
  void addPastTransfers(const std::string& quivelId, int count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::testing
