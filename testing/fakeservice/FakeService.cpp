#include "testing/fakeservice/FakeService.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/fakeservice/Accounts.h"
#include "testing/fakeservice/ConnectionSockets.h"
#include "testing/fakeservice/ContentChanges.h"
#include "testing/fakeservice/ContentSeeding.h"
#include "testing/fakeservice/HttplibBridge.h"
#include "testing/fakeservice/Quivels.h"
#include "testing/fakeservice/RequestLog.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/ScriptQueue.h"
#include "testing/fakeservice/ServiceModel.h"
#include "testing/fakeservice/StopSignal.h"

namespace orvane::testing {
namespace {

constexpr const char* loopback = "127.0.0.1";

}  // namespace

struct FakeService::Impl {
  httplib::Server server;
  int port = 0;
  ServiceModel model;
  Router router;
  ScriptQueue scripts;
  RequestLog log;
  StopSignal stopSignal;
  std::thread listener;
  std::atomic<bool> listenerEnded{false};

  void handle(const httplib::Request& request, httplib::Response& response);
  void play(const ScriptedResponse& scripted, const IncomingRequest& in, httplib::Response& response);
};

void FakeService::Impl::handle(const httplib::Request& request, httplib::Response& response) {
  IncomingRequest in = readIncoming(request);
  log.append(in.record);
  if (auto scripted = scripts.take(in.record.method, in.record.path)) {
    play(*scripted, in, response);
    return;
  }
  if (!in.wellFormed) {
    writeOutgoing(errorResponse(400, "Malformed percent-encoding in the request target"), response);
    return;
  }
  writeOutgoing(router.answer(in.record), response);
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
  // httplib's default also sets SO_REUSEPORT, which would let a second service share a taken port.
  impl.server.set_socket_options([](socket_t sock) {
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  auto handler = [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.handle(request, response);
  };
  impl.server.Get(".*", handler);
  impl.server.Post(".*", handler);
  impl.server.Put(".*", handler);
  impl.server.Patch(".*", handler);
  impl.server.Delete(".*", handler);
  impl.server.Options(".*", handler);

  addAuthRoutes(impl.router, impl.model);
  addQuivelRoutes(impl.router, impl.model);
  addContentRoutes(impl.router, impl.model);
  addSyncRoutes(impl.router, impl.model);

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
  impl_->stopSignal.raise();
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

void FakeService::seedLargeQuivel(const std::string& quivelId, int workspaces, int foldersPerWorkspace,
                                  int filesPerFolder) {
  impl_->model.withState([&](ServiceState& state) {
    seeding::seedLargeQuivel(state, quivelId, workspaces, foldersPerWorkspace, filesPerFolder);
  });
}

}  // namespace orvane::testing
