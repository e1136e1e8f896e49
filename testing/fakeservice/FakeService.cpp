/*
 * Runs an HTTP service on the loopback address for tests, using httplib. Each request is logged
 * and passed through gates that may hold or drop it. It is then answered by the 503 switch, a
 * scripted response, a 400 for malformed encoding, the upload receiver, the download server or the
 * router, in that order. All data sits in one ServiceModel, which the handlers and the test-facing
 * setters and getters reach through withState. The constructor binds before it builds the
 * signed-address helpers and routes, because those need the origin. The destructor frees sleeping
 * and gated requests before it stops the server.
 */
#include "testing/fakeservice/FakeService.h"

#include <httplib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>
#include <chrono>
#include <thread>

#include "testing/fakeservice/Accounts.h"
#include "testing/fakeservice/AnswerDrops.h"
#include "testing/fakeservice/ConnectionSockets.h"
#include "testing/fakeservice/ContentChanges.h"
#include "testing/fakeservice/ContentSeeding.h"
#include "testing/fakeservice/DownloadServing.h"
#include "testing/fakeservice/DownloadURLs.h"
#include "testing/fakeservice/HttplibBridge.h"
#include "testing/fakeservice/Quivels.h"
#include "testing/fakeservice/RequestLog.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/ScriptQueue.h"
#include "testing/fakeservice/ServiceModel.h"
#include "testing/fakeservice/StopSignal.h"
#include "testing/fakeservice/Transfers.h"
#include "testing/fakeservice/UploadReceiver.h"
#include "testing/fakeservice/UploadURLs.h"
#include "testing/fakeservice/VersionChanges.h"
#include "testing/fakeservice/WorkspaceTree.h"

namespace orvane::testing {
namespace {

// Used for binding, for origin() and for the destructor's connection shutdown, so all three name
// the same address.
constexpr const char* loopback = "127.0.0.1";

// A record by id, wherever its quivel is.
template <typename Record>
std::optional<Record> recordOf(const ContentState& content, const std::string& id,
                               std::unordered_map<std::string, Record> QuivelContent::*records) {
  // Two lookups: first the id's quivel from the shared index, then the record in that quivel's
  // map, chosen by the member pointer (for example &QuivelContent::folders). An index entry whose
  // quivel is gone gives nothing instead of throwing.
  const auto quivelId = content.quivelOfId.find(id);
  if (quivelId == content.quivelOfId.end()) return std::nullopt;
  const auto quivel = content.quivels.find(quivelId->second);
  if (quivel == content.quivels.end()) return std::nullopt;
  const auto& byId = quivel->second.*records;
  const auto record = byId.find(id);
  // The record is copied out, so the caller holds no reference into the state.
  return record == byId.end() ? std::nullopt : std::optional(record->second);
}

}  // namespace

// Everything behind the public class. The listener thread starts only after uploadURLs and
// downloadURLs are made, so handle never sees them null.
struct FakeService::Impl {
  httplib::Server server;
  int port = 0;
  ServiceModel model;
  Router router;
  ScriptQueue scripts;
  AnswerDrops answerDrops;
  std::unique_ptr<UploadURLs> uploadURLs;  // made once the port is known
  std::unique_ptr<DownloadURLs> downloadURLs;  // likewise
  RequestLog log;
  StopSignal stopSignal;
  std::mutex gatesMutex;  // guards gates
  std::vector<std::shared_ptr<RequestGate>> gates;
  std::thread listener;
  // Set once listen_after_bind returns, so the constructor's wait also ends if the server never
  // reports that it is running.
  std::atomic<bool> listenerEnded{false};
  // Set from the test's thread and read on every request thread.
  std::atomic<bool> unavailable{false};

  void handle(const httplib::Request& request, httplib::Response& response, const BodyReader& body);
  // The gates the request waited at, each with its ticket; Answered tells them once it is answered.
  struct Passed {
    // A ticket of 0 is never reported back; each other ticket is reported exactly once, in the
    // destructor below.
    std::vector<std::pair<std::shared_ptr<RequestGate>, int>> tickets;
    // Runs on every return from handle, including drops and early errors, so a gate always hears
    // that its request is done.
    ~Passed() {
      for (const auto& [gate, ticket] : tickets) {
        if (ticket != 0) gate->answered(ticket);
      }
    }
  };
  // Whether every gate let the request pass to be carried out (none dropped it).
  bool passGates(const RecordedRequest& request, Passed& passed);
  void openGates();
  void play(const ScriptedResponse& scripted, const IncomingRequest& in, httplib::Response& response);
};

void FakeService::Impl::handle(const httplib::Request& request, httplib::Response& response,
                               const BodyReader& body) {
  IncomingRequest in = readIncoming(request);
  // Logging comes before gates, switches and scripts, so dropped, refused and scripted requests
  // all show in requests().
  log.append(in.record);
  Passed passed;
  // One dropping gate is enough: the socket is shut and no status is sent.
  if (!passGates(in.record, passed)) {
    connections::shutDown(in.local, in.remote);
    response.status = 500;  // never reaches the client: the socket is shut
    return;
  }
  if (unavailable) {
    // As the scripted case below explains, the body is read first so the client gets to see the
    // 503.
    body([](const char*, std::size_t) { return true; });
    writeOutgoing(errorResponse(503, "Service Unavailable"), response);
    return;
  }
  // Scripts are consulted before the well-formedness check, so a test can script an answer even
  // for a malformed target.
  if (auto scripted = scripts.take(in.record.method, in.record.path)) {
    // Read a streamed body first, so the client gets to see the scripted answer.
    if (!scripted->dropConnection) body([](const char*, std::size_t) { return true; });
    play(*scripted, in, response);
    return;
  }
  if (!in.wellFormed) {
    body([](const char*, std::size_t) { return true; });
    writeOutgoing(errorResponse(400, "Malformed percent-encoding in the request target"), response);
    return;
  }
  // Uploads are recognised before downloads, and anything else goes to the router. Any change the
  // answer makes is committed here, before the drop check.
  const ServiceResponse answer = isUploadRequest(in.record)     ? receiveUpload(model, *uploadURLs, in.record, body)
                                 : isDownloadRequest(in.record) ? serveDownload(model, *downloadURLs, in.record)
                                                                : router.answer(in.record);
  // The drop comes after the answer was computed, so the service keeps the change while the client
  // sees only a lost connection.
  if (answerDrops.take(in.record.method, in.record.path)) {
    connections::shutDown(in.local, in.remote);
    response.status = 500;  // never reaches the client: the socket is shut
    return;
  }
  writeOutgoing(answer, response);
}

// Gates that match are copied out under the mutex and passed without it. pass can hold a request,
// and holding the mutex meanwhile would block gate() and openGates() on other threads.
bool FakeService::Impl::passGates(const RecordedRequest& request, Passed& passed) {
  std::vector<std::shared_ptr<RequestGate>> matching;
  {
    std::lock_guard lock(gatesMutex);
    for (const auto& gate : gates) {
      if (gate->matches(request.method, request.path)) matching.push_back(gate);
    }
  }
  bool carriedOut = true;
  // Every matching gate is passed even after one drops, so each records its ticket. For example,
  // with two gates where the second drops, both tickets are kept and false is returned.
  for (const auto& gate : matching) {
    const RequestGate::Passage passage = gate->pass(request);
    passed.tickets.emplace_back(gate, passage.ticket);
    carriedOut = carriedOut && !passage.dropped;
  }
  return carriedOut;
}

// Called from the destructor so held requests move on and the listener can be joined.
void FakeService::Impl::openGates() {
  std::lock_guard lock(gatesMutex);
  for (const auto& gate : gates) gate->open();
}

void FakeService::Impl::play(const ScriptedResponse& scripted, const IncomingRequest& in,
                             httplib::Response& response) {
  // A service that goes away mid-answer leaves its clients with a lost connection.
  const bool interrupted = scripted.delay.count() > 0 && !stopSignal.sleepFor(scripted.delay);
  if (interrupted || scripted.dropConnection) {
    connections::shutDown(in.local, in.remote);
    response.status = 500;  // never reaches the client: the socket is shut
    return;
  }
  writeOutgoing(ServiceResponse{scripted.status, scripted.body, scripted.headers}, response);
}

FakeService::FakeService(int port) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  // One request per connection: a client never reuses a connection, so a dropped connection is
  // always seen as a transport error instead of being retried quietly on a fresh one.
  impl.server.set_keep_alive_max_count(1);
  // A held request keeps its thread: a stalled service holds every host's calls at once, and
  // httplib's default pool (about one thread a core) would leave later ones unread.
  impl.server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // httplib's default also sets SO_REUSEPORT, which would let a second service share a taken port.
  impl.server.set_socket_options([](socket_t sock) {
    // Only SO_REUSEADDR is set, replacing httplib's default options.
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  // Every method except the upload PUT gets a body reader that hands the already-read body to the
  // sink in one call; an empty body counts as read.
  auto handler = [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.handle(request, response, [&request](const BodySink& sink) {
      return request.body.empty() || sink(request.body.data(), request.body.size());
    });
  };
  // Upload bodies are streamed through instead of being read whole first; httplib hands an empty
  // body to the plain handler below.
  impl.server.Put(std::string(uploadPathPrefix) + ".*",
                  [&impl](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader) {
                    // Each chunk goes to the sink as httplib reads it, so a large upload is never
                    // held whole in memory.
                    impl.handle(request, response, [&reader](const BodySink& sink) {
                      return reader([&sink](const char* data, std::size_t size) { return sink(data, size); });
                    });
                  });
  // The catch-all patterns send every path to handle, which does its own routing.
  impl.server.Get(".*", handler);
  impl.server.Post(".*", handler);
  impl.server.Put(".*", handler);
  impl.server.Patch(".*", handler);
  impl.server.Delete(".*", handler);
  impl.server.Options(".*", handler);

  // Port 0 asks for any free port. A fixed port that cannot be bound becomes -1, and a failed
  // bind_to_any_port also gives no positive port, so the one check below covers both.
  if (port == 0) {
    impl.port = impl.server.bind_to_any_port(loopback);
  } else if (impl.server.bind_to_port(loopback, port)) {
    impl.port = port;
  } else {
    impl.port = -1;
  }
  if (impl.port <= 0) {
    throw FakeServiceError(FakeServiceError::Kind::cannotListen,
                           "cannot listen on " + std::string(loopback) + ":" + std::to_string(port));
  }

  // These need origin(), which needs the bound port. They are made before the routes that take
  // them.
  impl.uploadURLs = std::make_unique<UploadURLs>(origin());
  impl.downloadURLs = std::make_unique<DownloadURLs>(origin());
  addAuthRoutes(impl.router, impl.model);
  addAuthorizePage(impl.router, impl.model);
  addQuivelRoutes(impl.router, impl.model);
  addContentRoutes(impl.router, impl.model);
  addSyncRoutes(impl.router, impl.model);
  addUploadRoutes(impl.router, impl.model, *impl.uploadURLs);
  addVersionRoutes(impl.router, impl.model, *impl.uploadURLs);
  addContentWriteRoutes(impl.router, impl.model);
  addTransferRoutes(impl.router, impl.model);
  addTransferUploadRoutes(impl.router, impl.model, *impl.uploadURLs);
  addTransferHistoryRoutes(impl.router, impl.model);
  addFileRecordRoutes(impl.router, impl.model, *impl.downloadURLs);

  // listen_after_bind blocks until stop() is called. listenerEnded lets the wait below end if it
  // returns early, for instance when it cannot listen.
  impl.listener = std::thread([&impl] {
    impl.server.listen_after_bind();
    impl.listenerEnded = true;
  });
  // stop() only takes effect once the server runs; wait for that so the destructor cannot miss it.
  while (!impl.server.is_running() && !impl.listenerEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeService::~FakeService() {
  // The order frees handler threads before stopping: the stop signal wakes scripted delays and
  // opening the gates releases held requests. shutDownAll then cuts the connections still open on
  // this port, so the join is not held up by a handler.
  impl_->stopSignal.raise();
  impl_->openGates();
  impl_->server.stop();
  connections::shutDownAll({loopback, impl_->port});
  impl_->listener.join();
}

int FakeService::port() const { return impl_->port; }

std::string FakeService::origin() const {
  return "http://" + std::string(loopback) + ":" + std::to_string(impl_->port);
}

url::URL FakeService::apiBaseURL() const { return *url::URL::parse(origin() + "/api"); }

url::URL FakeService::webBaseURL() const { return *url::URL::parse(origin()); }

void FakeService::script(std::string method, std::string path, ScriptedResponse response) {
  impl_->scripts.push(std::move(method), std::move(path), std::move(response));
}

// Goes through errorResponse so a scripted failure has the same shape as a real error, with
// "Scripted failure" as its message and the optional code.
void FakeService::scriptError(std::string method, std::string path, int status, std::optional<std::string> code) {
  const ServiceResponse answer = errorResponse(status, "Scripted failure", code);
  script(std::move(method), std::move(path), ScriptedResponse{answer.status, answer.body, answer.headers});
}

void FakeService::dropAnswerAfterCommit(std::string method, std::string path) {
  impl_->answerDrops.push(std::move(method), std::move(path));
}

void FakeService::setUnavailable(bool unavailable) { impl_->unavailable = unavailable; }

void FakeService::followWallClock() {
  impl_->model.withState([](ServiceState& state) { state.content.clock.followWallClock(); });
}

std::shared_ptr<RequestGate> FakeService::gate(std::string method, std::string path) {
  // Added under the mutex that passGates reads under, so a gate added while requests run is seen
  // by every request that starts afterwards.
  auto gate = std::make_shared<RequestGate>(std::move(method), std::move(path));
  std::lock_guard lock(impl_->gatesMutex);
  impl_->gates.push_back(gate);
  return gate;
}

std::shared_ptr<RequestGate> FakeService::stall() { return gate("*", "*"); }

std::vector<RecordedRequest> FakeService::requests() const { return impl_->log.all(); }

std::vector<RecordedRequest> FakeService::requests(std::string_view method, std::string_view path) const {
  return impl_->log.matching(method, path);
}

void FakeService::clearRequests() { impl_->log.clear(); }

void FakeService::addUser(std::string id, std::string email) {
  impl_->model.withState([&](ServiceState& state) {
    accounts::addUser(state, OrvaneUser{std::move(id), std::move(email)});
  });
}

std::string FakeService::issueAuthCode(const std::string& userId, std::string codeChallenge) {
  return impl_->model.withState(
      [&](ServiceState& state) { return accounts::issueAuthCode(state, userId, std::move(codeChallenge)); });
}

void FakeService::setAuthorizingUser(std::optional<std::string> userId) {
  impl_->model.withState([&](ServiceState& state) {
    // A named user must already exist; nullopt clears the authorizing user without any check.
    if (userId) accounts::requireUser(state, *userId);
    state.authorizingUserId = std::move(userId);
  });
}

TokenPair FakeService::signIn(const std::string& userId) {
  return impl_->model.withState([&](ServiceState& state) { return accounts::issueTokens(state, userId); });
}

void FakeService::expireAccessTokens() {
  impl_->model.withState([](ServiceState& state) { accounts::expireAccessTokens(state); });
}

std::optional<std::string> FakeService::userForAccessToken(const std::string& accessToken) const {
  const ServiceModel& model = impl_->model;
  return model.withState(
      [&](const ServiceState& state) { return accounts::userForAccessToken(state, accessToken); });
}

int FakeService::refreshCount() const {
  const ServiceModel& model = impl_->model;
  return model.withState([](const ServiceState& state) { return state.refreshCount; });
}

void FakeService::addQuivel(const std::string& userId, std::string id, std::string name, std::string username) {
  impl_->model.withState([&](ServiceState& state) {
    quivels::addQuivel(state, userId, QuivelDTO{std::move(id), std::move(name), std::move(username)});
  });
}

void FakeService::addWorkspace(const std::string& quivelId, std::string id, std::string name) {
  impl_->model.withState(
      [&](ServiceState& state) { changes::addWorkspace(state, quivelId, std::move(id), std::move(name)); });
}

void FakeService::addFolder(const std::string& quivelId, const std::string& workspaceId,
                            std::optional<std::string> parentFolderId, std::string id, std::string name) {
  impl_->model.withState([&](ServiceState& state) {
    changes::addFolder(state, quivelId, workspaceId, std::move(parentFolderId), std::move(id), std::move(name));
  });
}

void FakeService::addFile(const std::string& quivelId, const std::string& workspaceId,
                          std::optional<std::string> folderId, std::string id, std::string name, FileOptions options) {
  impl_->model.withState([&](ServiceState& state) {
    changes::addFile(state, quivelId, workspaceId, std::move(folderId), std::move(id), std::move(name),
                     std::move(options));
  });
}

void FakeService::rename(const std::string& id, std::string newName) {
  impl_->model.withState([&](ServiceState& state) { changes::rename(state, id, std::move(newName)); });
}

void FakeService::move(const std::string& id, const std::string& newParentId) {
  impl_->model.withState([&](ServiceState& state) { changes::move(state, id, newParentId); });
}

void FakeService::trash(const std::string& id) {
  impl_->model.withState([&](ServiceState& state) { changes::trash(state, id); });
}

void FakeService::restore(const std::string& id) {
  impl_->model.withState([&](ServiceState& state) { changes::restore(state, id); });
}

void FakeService::remove(const std::string& id) {
  impl_->model.withState([&](ServiceState& state) { changes::remove(state, id); });
}

void FakeService::setActiveVersion(const std::string& fileId, std::string versionId) {
  impl_->model.withState([&](ServiceState& state) { changes::setActiveVersion(state, fileId, std::move(versionId)); });
}

std::vector<FileVersion> FakeService::versions(const std::string& fileId) const {
  // locate() wants the state writable; nothing is changed.
  return impl_->model.withState([&](ServiceState& state) {
    const auto at = content::locate(state.content, fileId);
    // requireFile rejects an id that is not a file. A known file with no versions gives an empty
    // list.
    content::requireFile(*at.content, fileId);
    auto list = at.content->versionsByFile.find(fileId);
    return list == at.content->versionsByFile.end() ? std::vector<FileVersion>{} : list->second;
  });
}

std::optional<FolderDTO> FakeService::folderRecord(const std::string& id) const {
  return impl_->model.withState(
      [&](const ServiceState& state) { return recordOf(state.content, id, &QuivelContent::folders); });
}

std::optional<FileDTO> FakeService::fileRecord(const std::string& id) const {
  return impl_->model.withState(
      [&](const ServiceState& state) { return recordOf(state.content, id, &QuivelContent::files); });
}

void FakeService::revokeAccess(const std::string& quivelId, const std::string& containerId) {
  impl_->model.withState([&](ServiceState& state) { changes::revokeAccess(state, quivelId, containerId); });
}

void FakeService::grantAccess(const std::string& quivelId, const std::string& containerId) {
  impl_->model.withState([&](ServiceState& state) { changes::grantAccess(state, quivelId, containerId); });
}

void FakeService::expireAllCursors(const std::string& quivelId) {
  impl_->model.withState(
      [&](ServiceState& state) { content::requireQuivel(state.content, quivelId).feed.expireAllCursors(); });
}

void FakeService::setFilesTotalOverride(const std::string& quivelId, std::optional<double> total) {
  impl_->model.withState(
      [&](ServiceState& state) { content::requireQuivel(state.content, quivelId).filesTotalOverride = total; });
}

void FakeService::setFoldersPageLimit(const std::string& quivelId, std::optional<std::size_t> limit) {
  impl_->model.withState(
      [&](ServiceState& state) { content::requireQuivel(state.content, quivelId).foldersPageLimit = limit; });
}

void FakeService::setKeepUploadBytes(bool keep) {
  impl_->model.withState([&](ServiceState& state) { state.uploads.keepBytes = keep; });
}

void FakeService::setUploadURLLifetime(std::chrono::seconds lifetime) {
  impl_->model.withState([&](ServiceState& state) { state.uploads.urlLifetime = lifetime; });
}

void FakeService::omitNextPartETag() {
  impl_->model.withState([](ServiceState& state) { state.uploads.omitNextPartETag = true; });
}

std::optional<UploadedObject> FakeService::uploadedObject(const std::string& key) const {
  const ServiceModel& model = impl_->model;
  return model.withState([&](const ServiceState& state) -> std::optional<UploadedObject> {
    auto it = state.uploads.objects.find(key);
    if (it == state.uploads.objects.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<UploadedObject> FakeService::uploadedPart(const std::string& key, std::uint64_t partNumber) const {
  const ServiceModel& model = impl_->model;
  return model.withState([&](const ServiceState& state) -> std::optional<UploadedObject> {
    for (const auto& [id, upload] : state.uploads.multipartUploads) {
      if (upload.key != key) continue;
      auto part = upload.parts.find(partNumber);
      if (part != upload.parts.end()) return part->second;
    }
    return std::nullopt;
  });
}

// Reads the versions and the upload in separate withState calls. An unknown version id, or a
// version without a key, gives nothing. Unlike servedBytes, it ignores bytes set with
// setVersionBytes or setVersionFile.
std::optional<UploadedObject> FakeService::versionContent(const std::string& fileId,
                                                          const std::string& versionId) const {
  for (const FileVersion& version : versions(fileId)) {
    if (version.id == versionId && version.key) return uploadedObject(*version.key);
  }
  return std::nullopt;
}

// Gives what a download would serve: test-given bytes or file first, else uploaded bytes. A file
// on disk is read outside withState, and a file that cannot be opened gives nothing.
std::optional<std::string> FakeService::servedBytes(const std::string& fileId, const std::string& versionId) const {
  const auto content =
      impl_->model.withState([&](const ServiceState& state) { return versionDownload(state, fileId, versionId); });
  if (!content) return std::nullopt;
  if (content->bytes) return content->bytes;
  std::ifstream in(*content->file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Maps each path in the workspace to the bytes served for its file's active version. A record with
// an empty file id maps to "", and a file with nothing to serve maps to "no bytes".
std::map<std::string, std::string> FakeService::workspaceTree(const std::string& quivelId,
                                                              const std::string& workspaceId) const {
  struct Record {
    std::string path;
    std::string fileId;
    std::string versionId;
  };
  // Paths and ids are gathered first and the bytes are read after, since servedBytes takes the
  // state itself and may read from disk.
  const auto records = impl_->model.withState([&](const ServiceState& state) {
    std::vector<Record> out;
    const auto quivel = state.content.quivels.find(quivelId);
    if (quivel == state.content.quivels.end()) return out;
    for (const auto& [path, fileId] : workspaceRecords(quivel->second, workspaceId)) {
      // An empty id is never looked up. An id missing from files, or a file with no active
      // version, gets an empty version id, which makes servedBytes look at the file itself.
      const auto file = fileId.empty() ? quivel->second.files.end() : quivel->second.files.find(fileId);
      out.push_back({path, fileId, file == quivel->second.files.end() ? "" : file->second.activeVersionId.value_or("")});
    }
    return out;
  });
  std::map<std::string, std::string> tree;
  for (const auto& r : records) {
    tree[r.path] = r.fileId.empty() ? "" : servedBytes(r.fileId, r.versionId).value_or("no bytes");
  }
  return tree;
}

std::vector<std::string> FakeService::openMultipartUploads() const {
  const ServiceModel& model = impl_->model;
  return model.withState([](const ServiceState& state) {
    std::vector<std::string> ids;
    for (const auto& [id, upload] : state.uploads.multipartUploads) ids.push_back(id);
    return ids;
  });
}

void FakeService::setVersionBytes(const std::string& fileId, const std::string& versionId, std::string bytes) {
  impl_->model.withState([&](ServiceState& state) {
    // Stored under the pair, replacing earlier bytes or a file, and these take precedence over
    // uploads in versionDownload. An empty versionId stands for the file itself.
    state.downloads.content[{fileId, versionId}] = DownloadContent{std::move(bytes), std::nullopt};
  });
}

void FakeService::setVersionFile(const std::string& fileId, const std::string& versionId,
                                 std::filesystem::path file) {
  impl_->model.withState([&](ServiceState& state) {
    // Only the path is stored; it is checked and read at each download, so the file may be written
    // or changed after this call.
    state.downloads.content[{fileId, versionId}] = DownloadContent{std::nullopt, std::move(file)};
  });
}

void FakeService::setThumbnail(const std::string& fileId, std::string imageBytes) {
  impl_->model.withState([&](ServiceState& state) { state.downloads.thumbnails[fileId] = std::move(imageBytes); });
}

void FakeService::setThumbnailUrlWithheld(bool withheld) {
  impl_->model.withState([&](ServiceState& state) { state.downloads.withholdThumbnailUrl = withheld; });
}

void FakeService::setThumbnailImageMissing(bool missing) {
  impl_->model.withState([&](ServiceState& state) { state.downloads.thumbnailImageMissing = missing; });
}

void FakeService::setHydrationAddresses(bool downloadUrl, bool url) {
  impl_->model.withState([&](ServiceState& state) {
    state.downloads.giveDownloadUrl = downloadUrl;
    state.downloads.giveUrl = url;
  });
}

void FakeService::setFileRecordWithoutData(bool withoutData) {
  impl_->model.withState([&](ServiceState& state) { state.downloads.recordWithoutData = withoutData; });
}

void FakeService::setDownloadAnswer(std::optional<DownloadAnswer> answer) {
  impl_->model.withState([&](ServiceState& state) { state.downloads.answer = std::move(answer); });
}

void FakeService::setDownloadURLLifetime(std::chrono::seconds lifetime) {
  impl_->model.withState([&](ServiceState& state) { state.downloads.urlLifetime = lifetime; });
}

void FakeService::seedLargeQuivel(const std::string& quivelId, int workspaces, int foldersPerWorkspace,
                                  int filesPerFolder) {
  impl_->model.withState([&](ServiceState& state) {
    seeding::seedLargeQuivel(state, quivelId, workspaces, foldersPerWorkspace, filesPerFolder);
  });
}

void FakeService::setTransferPlan(const std::string& quivelId, bool transferProtection, bool transferExpiration) {
  impl_->model.withState([&](ServiceState& state) {
    // An unknown quivel makes requireQuivel fail before any plan is stored.
    content::requireQuivel(state.content, quivelId);
    state.transfers.plans[quivelId] = PlanDTO{transferProtection, transferExpiration};
  });
}

void FakeService::setTransferSizeLimit(std::optional<std::int64_t> bytes) {
  // Negative limits are refused before the state is touched; nullopt is stored as it is.
  if (bytes && *bytes < 0) throw FakeServiceError(FakeServiceError::Kind::invalidChange, "a negative size limit");
  impl_->model.withState([&](ServiceState& state) { state.transfers.sizeLimit = bytes; });
}

void FakeService::setTransferQuota(std::optional<int> transfersPerQuivel) {
  if (transfersPerQuivel && *transfersPerQuivel < 0) {
    throw FakeServiceError(FakeServiceError::Kind::invalidChange, "a negative Transfer quota");
  }
  impl_->model.withState([&](ServiceState& state) { state.transfers.quota = transfersPerQuivel; });
}

void FakeService::setZipReadyAfterPolls(int polls) {
  // Values below 1 are refused before the state is touched.
  if (polls < 1) throw FakeServiceError(FakeServiceError::Kind::invalidChange, "the zip needs at least one poll");
  impl_->model.withState([&](ServiceState& state) { state.transfers.zipReadyAfterPolls = polls; });
}

void FakeService::failZip(const std::string& transferId) {
  impl_->model.withState([&](ServiceState& state) {
    auto it = state.transfers.transfers.find(transferId);
    // Thrown from inside withState for an id no Transfer has.
    if (it == state.transfers.transfers.end()) {
      throw FakeServiceError(FakeServiceError::Kind::unknownRecord, "no Transfer with id '" + transferId + "'");
    }
    it->second.zipFailed = true;
  });
}

std::optional<FakeTransfer> FakeService::transfer(const std::string& id) const {
  const ServiceModel& model = impl_->model;
  return model.withState([&](const ServiceState& state) -> std::optional<FakeTransfer> {
    auto it = state.transfers.transfers.find(id);
    if (it == state.transfers.transfers.end()) return std::nullopt;
    return it->second.transfer;
  });
}

std::vector<std::string> FakeService::transferPaths(const std::string& id) const {
  return impl_->model.withState([&](const ServiceState& state) {
    auto it = state.transfers.transfers.find(id);
    // An unknown id gives an empty list, unlike failZip, which throws.
    if (it == state.transfers.transfers.end()) return std::vector<std::string>{};
    return transfers::downloadPaths(state, it->second.transfer);
  });
}

void FakeService::addPastTransfers(const std::string& quivelId, int count) {
  impl_->model.withState([&](ServiceState& state) { transfers::seedPast(state, quivelId, count); });
}

}  // namespace orvane::testing
